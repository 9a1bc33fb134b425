// Carries ID3v2.2 and ID3v2.3 frames into ID3v2.4.
#include "id3/id3v2_convert.h"

#include "id3/id3v2_text.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

namespace corvalt::id3v2 {

namespace {

// ID3v2.2's three-letter names and their ID3v2.3 names, the standard's and
// those iTunes added. ID3v2.2's LNK and CRM are missing: LNK names other
// frames by three letters, CRM is encrypted.
const std::map<std::string_view, std::string_view>& v22_names() {
    static const std::map<std::string_view, std::string_view> names = {
        {"BUF", "RBUF"},
        {"CNT", "PCNT"},
        {"COM", "COMM"},
        {"CRA", "AENC"},
        {"ETC", "ETCO"},
        {"EQU", "EQUA"},
        {"GEO", "GEOB"},
        {"IPL", "IPLS"},
        {"MCI", "MCDI"},
        {"MLL", "MLLT"},
        {"PIC", "APIC"},
        {"POP", "POPM"},
        {"REV", "RVRB"},
        {"RVA", "RVAD"},
        {"SLT", "SYLT"},
        {"STC", "SYTC"},
        {"TAL", "TALB"},
        {"TBP", "TBPM"},
        {"TCM", "TCOM"},
        {"TCO", "TCON"},
        {"TCR", "TCOP"},
        {"TDA", "TDAT"},
        {"TDY", "TDLY"},
        {"TEN", "TENC"},
        {"TFT", "TFLT"},
        {"TIM", "TIME"},
        {"TKE", "TKEY"},
        {"TLA", "TLAN"},
        {"TLE", "TLEN"},
        {"TMT", "TMED"},
        {"TOA", "TOPE"},
        {"TOF", "TOFN"},
        {"TOL", "TOLY"},
        {"TOR", "TORY"},
        {"TOT", "TOAL"},
        {"TP1", "TPE1"},
        {"TP2", "TPE2"},
        {"TP3", "TPE3"},
        {"TP4", "TPE4"},
        {"TPA", "TPOS"},
        {"TPB", "TPUB"},
        {"TRC", "TSRC"},
        {"TRD", "TRDA"},
        {"TRK", "TRCK"},
        {"TSI", "TSIZ"},
        {"TSS", "TSSE"},
        {"TT1", "TIT1"},
        {"TT2", "TIT2"},
        {"TT3", "TIT3"},
        {"TXT", "TEXT"},
        {"TXX", "TXXX"},
        {"TYE", "TYER"},
        {"UFI", "UFID"},
        {"ULT", "USLT"},
        {"WAF", "WOAF"},
        {"WAR", "WOAR"},
        {"WAS", "WOAS"},
        {"WCM", "WCOM"},
        {"WCP", "WCOP"},
        {"WPB", "WPUB"},
        {"WXX", "WXXX"},
        // iTunes
        {"TCP", "TCMP"},
        {"TS2", "TSO2"},
        {"TSA", "TSOA"},
        {"TSC", "TSOC"},
        {"TSP", "TSOP"},
        {"TST", "TSOT"},
        {"PCS", "PCST"},
        {"TDS", "TDES"},
        {"TID", "TGID"},
        {"WFD", "WFED"},
        {"MVN", "MVNM"},
        {"MVI", "MVIN"},
        {"GP1", "GRP1"},
        {"TCT", "TCAT"},
        {"TKW", "TKWD"},
    };
    return names;
}

// ID3v2.2's PIC names its image format by three letters where APIC has a MIME
// type: "JPG" and "PNG" as the standard has them, "-->" (a link) as it is.
std::string mime_of_format(std::string format) {
    while (!format.empty() && (format.back() == '\0' || format.back() == ' ')) {
        format.pop_back();
    }
    std::transform(format.begin(), format.end(), format.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (format == "-->") {
        return format;
    }
    return format == "jpg" ? "image/jpeg" : "image/" + format;
}

std::string apic_from_pic(const std::string& id, const std::string& pic) {
    if (pic.size() < 5) {
        throw TagError("its ID3v2.2 " + id + " frame is too short to hold a picture");
    }
    return pic.substr(0, 1) + mime_of_format(pic.substr(1, 3)) + '\0' + pic.substr(4);
}

bool is_wide(char encoding) {
    return encoding == 1 || encoding == 2;
}

// Where the text that a reader shows of a text frame begins: after the
// encoding byte (T***, and IPLS, whose names and roles are texts too), after
// COMM's and USLT's language and description, after TXXX's description. npos
// for a frame that is no text frame or holds no text part.
size_t text_start(const Frame& frame) {
    const std::string_view data = frame.data;
    const bool text =
        frame.id[0] == 'T' || frame.id == "COMM" || frame.id == "USLT" || frame.id == "IPLS";
    if (!text || data.empty() || static_cast<unsigned char>(data[0]) > 3) {
        return std::string_view::npos;
    }
    if (frame.id != "TXXX" && (frame.id[0] == 'T' || frame.id == "IPLS")) {
        return 1;
    }
    const size_t described = frame.id == "TXXX" ? 1 : 4;
    if (data.size() < described) {
        return std::string_view::npos;
    }
    const size_t end = string_end(data[0], data, described);
    if (end == data.size()) {
        return std::string_view::npos;  // the description runs to the end: no text
    }
    return end + (is_wide(data[0]) ? 2 : 1);
}

// ID3v2.3 and ID3v2.2 readers stop at a text's first terminator, so a text
// often ends in one; in ID3v2.4 a terminator separates values, and a trailing
// one would read as a second, empty value. It is dropped.
void drop_trailing_terminators(Frame& frame) {
    const size_t start = text_start(frame);
    if (start == std::string_view::npos) {
        return;
    }
    const size_t unit = is_wide(frame.data[0]) ? 2 : 1;
    size_t end = frame.data.size();
    while (end >= start + unit && (end - start) % unit == 0 &&
           frame.data.compare(end - unit, unit, std::string(unit, '\0')) == 0) {
        end -= unit;
    }
    frame.data.resize(end);
}

// The text of an ID3v2.3 date frame, in whatever encoding, when it is all
// digits of `length`.
std::optional<std::string> digits(const Frame* frame, size_t length) {
    if (frame == nullptr || frame->data.empty() || static_cast<unsigned char>(frame->data[0]) > 3) {
        return std::nullopt;
    }
    const std::string_view bytes = std::string_view(frame->data).substr(1);
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString decoded;
    switch (frame->data[0]) {
        case 0:
            decoded = QString::fromLatin1(view);
            break;
        case 1:
            decoded = QStringDecoder(QStringConverter::Utf16)(view);
            break;
        case 2:
            decoded = QStringDecoder(QStringConverter::Utf16BE)(view);
            break;
        default:
            decoded = QString::fromUtf8(view);
    }
    std::string text = decoded.toStdString();
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    const bool all_digits =
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    return text.size() == length && all_digits ? std::optional(text) : std::nullopt;
}

unsigned v24_flags(const Tag& tag, const Frame& frame) {
    const unsigned status = tag.header.version == 4   ? frame.flags & 0x7000
                            : tag.header.version == 3 ? (frame.flags >> 1) & 0x7000
                                                      : 0;
    return status | (frame.group >= 0 ? 0x0040 : 0);
}

}  // namespace

std::vector<Frame> frames_as_v24(Tag tag) {
    for (const Frame& old : tag.frames) {
        if (old.encrypted) {
            throw TagError("its tag holds an encrypted " + old.id +
                           " frame, which cannot be read or rewritten without damaging it");
        }
    }
    std::vector<Frame> frames;
    frames.reserve(tag.frames.size());
    for (Frame& old : tag.frames) {
        // A frame of size 0 holds nothing, and ID3v2.4 has no place for it.
        if (old.data.empty() && old.group < 0) {
            continue;
        }
        const unsigned flags = v24_flags(tag, old);
        Frame frame = std::move(old);
        frame.flags = flags;
        if (frame.id.size() == 3) {
            const auto found = v22_names().find(frame.id);
            if (found == v22_names().end()) {
                throw TagError("its tag holds an ID3v2.2 " + frame.id +
                               " frame, which has no form in ID3v2.4");
            }
            if (found->second == "APIC") {
                frame.data = apic_from_pic(frame.id, frame.data);
            }
            frame.id = std::string(found->second);
        }
        frames.push_back(std::move(frame));
    }
    if (tag.header.version == 4) {
        return frames;
    }

    const auto find = [&](std::string_view id) -> Frame* {
        const auto it =
            std::find_if(frames.begin(), frames.end(), [&](const Frame& f) { return f.id == id; });
        return it == frames.end() ? nullptr : &*it;
    };
    // Renamed only where the ID3v2.4 frame is not there already: a tag holding
    // both keeps both as they are.
    const auto rename = [&](std::string_view from, std::string_view to) {
        Frame* frame = find(from);
        if (frame != nullptr && find(to) == nullptr) {
            frame->id = std::string(to);
        }
    };
    // TYER, TDAT (DDMM) and TIME (HHMM) become one TDRC, yyyy-MM-ddTHH:mm.
    Frame* year = find("TYER");
    if (year != nullptr && find("TDRC") == nullptr) {
        const Frame* day = find("TDAT");
        const Frame* time = find("TIME");
        const auto yyyy = digits(year, 4);
        const auto ddmm = yyyy ? digits(day, 4) : std::nullopt;
        const auto hhmm = ddmm ? digits(time, 4) : std::nullopt;
        year->id = "TDRC";
        if (ddmm) {
            std::string date = *yyyy + "-" + ddmm->substr(2, 2) + "-" + ddmm->substr(0, 2);
            if (hhmm) {
                date += "T" + hhmm->substr(0, 2) + ":" + hhmm->substr(2, 2);
            }
            year->data = '\0' + date;
            if (!hhmm) {
                time = nullptr;
            }
            std::vector<Frame> kept;
            kept.reserve(frames.size());
            for (Frame& frame : frames) {
                if (&frame != day && &frame != time) {
                    kept.push_back(std::move(frame));
                }
            }
            frames = std::move(kept);
        }
    }
    rename("TORY", "TDOR");
    rename("IPLS", "TIPL");
    for (Frame& frame : frames) {
        drop_trailing_terminators(frame);
    }
    return frames;
}

}  // namespace corvalt::id3v2
