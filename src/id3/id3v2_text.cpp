// Decoding the text of text frames and of TXXX frames.
#include "id3/id3v2_text.h"

#include <QByteArray>
#include <QStringDecoder>
#include <string_view>

namespace corvalt::id3v2 {

namespace {

// Turns the content of a text frame into QStrings. The first content byte picks the encoding,
// string_end finds where a string stops, and decode converts the bytes before that point. Both
// public functions check the frame's name and holds_text before they read that byte, so an empty
// or encrypted frame gives nothing.
bool is_wide(int encoding) {
    return encoding == 1 || encoding == 2;
}

bool holds_text(const Frame& frame) {
    return !frame.encrypted && !frame.data.empty();
}

}  // namespace

// Where the string that starts at `from` ends: its terminator, or the end.
size_t string_end(int encoding, std::string_view bytes, size_t from) {
    if (is_wide(encoding)) {
        // Two-byte steps keep zero halves of neighbouring units, as in 01 00 00 41, from passing
        // for a terminator.
        for (size_t at = from; at + 1 < bytes.size(); at += 2) {
            if (bytes[at] == '\0' && bytes[at + 1] == '\0') {
                return at;
            }
        }
        return bytes.size();
    }
    const size_t end = bytes.find('\0', from);
    return end == std::string_view::npos ? bytes.size() : end;
}

QString decode_text(int encoding, std::string_view bytes) {
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    switch (encoding) {
        case 0:
            return QString::fromLatin1(view);
        case 1:  // with a byte-order mark, which the decoder reads and drops
            return QStringDecoder(QStringConverter::Utf16)(view);
        case 2:
            return QStringDecoder(QStringConverter::Utf16BE)(view);
        default:
            return QString::fromUtf8(view);
    }
}

std::optional<QString> first_text_of(const Frame& frame) {
    if (frame.id.size() < 3 || frame.id[0] != 'T' || frame.id == "TXXX" || frame.id == "TXX" ||
        !holds_text(frame)) {
        return std::nullopt;
    }
    const std::string_view data(frame.data);
    const int encoding = static_cast<unsigned char>(data[0]);
    return decode_text(encoding, data.substr(1, string_end(encoding, data, 1) - 1));
}

std::optional<UserText> user_text_of(const Frame& frame) {
    if ((frame.id != "TXXX" && frame.id != "TXX") || !holds_text(frame)) {
        return std::nullopt;
    }
    const std::string_view data(frame.data);
    const int encoding = static_cast<unsigned char>(data[0]);
    const size_t description_end = string_end(encoding, data, 1);
    const size_t value_start = std::min(data.size(), description_end + (is_wide(encoding) ? 2 : 1));
    const size_t value_end = string_end(encoding, data, value_start);
    return UserText{decode_text(encoding, data.substr(1, description_end - 1)),
                    decode_text(encoding, data.substr(value_start, value_end - value_start))};
}

}  // namespace corvalt::id3v2
