// The table that turns yt-dlp's failure messages into the user's terms.
#include "download/ytdlp/failure_words.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <array>
#include <vector>

namespace corvalt {

namespace {

// What the user can do about a failure, after its cause. Only the address
// the user typed is the user's to check: of a video's the fix says nothing.
enum class Fix {
    None,
    Later,           // the site's trouble
    Online,          // the way to the site
    AddressOnline,   // the way to the site, or a wrong host
    CheckAddress,    // the site answered, but not for this address
    ChannelAddress,  // the address is none that can be downloaded from
    Certificate,     // the site's certificate is not trusted
    SignedIn,        // only a signed-in browser gets it
    Member,          // only a member's signed-in browser gets it
    FreeSpace,
    Writable,
};

QString fix_text(Fix fix, FailureSubject::Kind subject) {
    const bool address = subject == FailureSubject::Kind::Address;
    switch (fix) {
        case Fix::None:
            break;
        case Fix::Later:
            return QStringLiteral("Start the download again later");
        case Fix::Online:
            return QStringLiteral("Check that you are online, then start again");
        case Fix::AddressOnline:
            return address ? QStringLiteral(
                                 "Check the address and that you are online, then start again")
                           : fix_text(Fix::Online, subject);
        case Fix::CheckAddress:
            return address ? QStringLiteral("Check the address, then start again") : QString();
        case Fix::ChannelAddress:
            return address ? QStringLiteral(
                                 "Enter a channel's address, e.g. https://www.youtube.com/@name")
                           : QString();
        case Fix::Certificate:
            return QStringLiteral("Check the address and the computer's clock, then start again");
        case Fix::SignedIn:
            return QStringLiteral("Choose a signed-in browser under Browser cookies");
        case Fix::Member:
            return QStringLiteral("Choose the signed-in browser of a member under Browser cookies");
        case Fix::FreeSpace:
            return QStringLiteral("Free some space, then start again");
        case Fix::Writable:
            return QStringLiteral("Make it writable, then start again");
    }
    return QString();
}

// One kind of failure: the words that tell it in either yt-dlp version, its
// cause as the user reads it, and the fix. In the causes %site stands for the
// host (and port) asked, %name for the host's name, %1 for the pattern's
// first group.
struct Rule {
    const char* pattern;
    const char* on_address;  // for the address the user typed
    const char* on_video;    // for one of its videos; nullptr: as on_address
    Fix fix = Fix::None;
};

// First match wins, so the telling words come before the general ones: a bot
// check reads "Sign in to confirm", as does an age check; "Video unavailable"
// is followed by the reason when the site gives one; an HTTP status is the
// site's answer, not the network's.
constexpr std::array kRules{
    Rule{R"(not a bot)", "YouTube wants proof that a person is asking (bot check)", nullptr},
    Rule{R"(confirm your age|age-restricted|inappropriate for some users)",
         "the video is age-restricted: YouTube shows it only to a signed-in adult", nullptr,
         Fix::SignedIn},
    Rule{R"(members-only|Join this channel|channel's members|members on level)",
         "the video is for the channel's members only", nullptr, Fix::Member},
    Rule{R"(Private video|video is private)",
         "the video is private: only the people its owner chose can watch it", nullptr},
    Rule{R"(Premieres? in|Premiere will begin)",
         "the video is a premiere that has not been shown yet; a later run downloads it", nullptr},
    Rule{R"(live event will begin|live event will start|live event has not started)",
         "the live stream has not begun yet; a later run downloads it once it is over", nullptr},
    Rule{R"(recording is not available|live event has ended)",
         "the live stream was not kept: there is no recording to download", nullptr},
    Rule{R"(not currently live)", "the channel is not live now: there is nothing to download",
         nullptr},
    Rule{R"(has been removed|no longer available|has been terminated)",
         "the video has been removed from the site", nullptr},
    Rule{R"(in your country|from your location|geo.restrict)",
         "the video is not offered in this country", nullptr},
    Rule{R"(DRM protected)", "the video is copy-protected (DRM) and cannot be downloaded", nullptr},
    Rule{R"(registered users|Login details are needed|login required|requires authentication|)"
         R"(\bSign in to\b)",
         "the site shows it only to signed-in users", nullptr, Fix::SignedIn},
    Rule{R"(HTTP Error 429|Too Many Requests)",
         "the site refuses more requests for now: too many came from this computer (HTTP 429)",
         nullptr},
    Rule{R"(rate.limited|try again later)",
         "the site refuses more requests for now: too many came from this computer (rate limit)",
         nullptr},
    Rule{R"(Video unavailable|video is unavailable|video is not available|content isn't available)",
         "the site says the video is unavailable", nullptr},
    Rule{R"(Requested format is not available|Only images are available|No video formats found)",
         "the site offers no audio at this address that can be downloaded",
         "the site offers no audio of this video that can be downloaded"},
    Rule{R"(No supported JavaScript runtime|challenge solving failed|Signature solving failed)",
         "yt-dlp could not solve the site's player challenge (no JavaScript runtime)", nullptr},
    Rule{
        R"(nsig extraction failed|Signature extraction failed|Unable to extract|older than 90 days)",
        "this yt-dlp no longer understands the site's pages", nullptr},
    Rule{R"(HTTP Error 401)", "the site asks for a login (HTTP 401)", nullptr, Fix::SignedIn},
    Rule{R"(HTTP Error 403)", "the site refuses access to this address (HTTP 403)",
         "the site refuses access to the video (HTTP 403)"},
    Rule{R"(HTTP Error 404)", "the site has no page at this address (HTTP 404)",
         "the site has no such video (HTTP 404)", Fix::CheckAddress},
    Rule{R"(HTTP Error 410)", "the site has removed the page at this address for good (HTTP 410)",
         "the site has removed the video for good (HTTP 410)", Fix::CheckAddress},
    Rule{R"(HTTP Error (5\d\d))", "the site could not answer, a fault on its side (HTTP %1)",
         nullptr, Fix::Later},
    Rule{R"(HTTP Error (\d\d\d))", "the site refuses the request (HTTP %1)", nullptr},
    Rule{R"('(.*)' is not a valid URL)", "\"%1\" is not a web address", nullptr,
         Fix::ChannelAddress},
    Rule{R"(Unsupported URL: (\S+))", "%1 is not a channel or video page that can be downloaded",
         "the page %1 holds no video that can be downloaded", Fix::ChannelAddress},
    Rule{R"(does not have an? (\w+) tab)", "the channel has nothing to download: it has no %1 tab",
         nullptr},
    Rule{R"(Name or service not known|failure in name resolution|No address associated with )"
         R"(hostname|getaddrinfo failed|nodename nor servname|Failed to resolve)",
         "%name cannot be found: the address is wrong, or this computer is offline", nullptr,
         Fix::AddressOnline},
    Rule{R"(Connection refused)", "nothing answers at %site (connection refused)", nullptr,
         Fix::AddressOnline},
    Rule{R"(Connection reset|Connection aborted|Remote end closed connection|RemoteDisconnected)",
         "%site cut the connection off (connection reset)", nullptr, Fix::Online},
    Rule{R"(CERTIFICATE_VERIFY_FAILED|certificate verify failed)",
         "%site shows a certificate that cannot be trusted, so the connection is not safe (TLS "
         "error)",
         nullptr, Fix::Certificate},
    Rule{R"(timed out)", "%site did not answer in time (timed out)", nullptr, Fix::Online},
    Rule{R"(IncompleteRead|Incomplete data received|Did not get any data blocks|)"
         R"(ContentTooShort|content too short)",
         "the transfer from %site broke off before its end", nullptr, Fix::Online},
    Rule{R"(Network is unreachable|No route to host)",
         "%site cannot be reached: this computer seems to be offline", nullptr, Fix::Online},
    Rule{R"(\bSSL|\bTLS|EOF occurred in violation of protocol|handshake)",
         "the secure connection to %site failed (TLS error)", nullptr, Fix::CheckAddress},
    Rule{R"(No space left on device|Disk quota exceeded)", "the disk is full", nullptr,
         Fix::FreeSpace},
    Rule{R"(Read-only file system)", "the disk is read-only", nullptr, Fix::Writable},
    Rule{R"(\[Errno 13\])", "a file could not be written (permission denied)", nullptr},
    // yt-dlp itself broke down: the last line of a traceback, or, where it
    // goes on after errors, the bare words of Python's fault (a KeyError's
    // are the key in quotes). Its own two errors carry a message for the
    // user, which shows as it stands.
    Rule{R"((?-i)^(?!yt_dlp\.utils\.(?:Extractor|Download)Error)(?:\w+\.)*\w*)"
         R"((?:Error|Exception|Interrupt)(?::|$)|Traceback \(most recent|)"
         R"(^'\w+' object (?:has no attribute|is not subscriptable|is not iterable|)"
         R"(is not callable)|^(?:list|string|tuple) index out of range|^unsupported operand|)"
         R"(positional arguments? but|unexpected keyword argument|values to unpack|)"
         R"(^division by zero|^maximum recursion depth|^'[^'\s]*'$)",
         "yt-dlp broke down (a fault inside it, not in what you did)", nullptr, Fix::Later},
};

struct CompiledRule {
    QRegularExpression pattern;
    QString on_address;
    QString on_video;
    Fix fix;
};

const std::vector<CompiledRule>& compiled_rules() {
    static const std::vector<CompiledRule> rules = [] {
        std::vector<CompiledRule> all;
        for (const Rule& rule : kRules) {
            const QString on_address = QString::fromUtf8(rule.on_address);
            all.push_back({QRegularExpression(QString::fromUtf8(rule.pattern),
                                              QRegularExpression::CaseInsensitiveOption),
                           on_address,
                           rule.on_video ? QString::fromUtf8(rule.on_video) : on_address,
                           rule.fix});
        }
        return all;
    }();
    return rules;
}

// Removes each `opening` up to the bracket that closes it, with the space
// before it: "(caused by X('a (b)'))" as a whole.
QString cut_bracketed(QString text, const QString& opening) {
    for (qsizetype start = text.indexOf(opening, 0, Qt::CaseInsensitive); start >= 0;
         start = text.indexOf(opening, start, Qt::CaseInsensitive)) {
        int depth = 0;
        qsizetype end = start;
        for (; end < text.size(); ++end) {
            if (text[end] == QLatin1Char('(')) {
                ++depth;
            } else if (text[end] == QLatin1Char(')') && --depth == 0) {
                break;
            }
        }
        qsizetype from = start;
        while (from > 0 && text[from - 1].isSpace()) {
            --from;
        }
        text.remove(from, std::min(end + 1, text.size()) - from);
        start = from;
    }
    return text;
}

// A sentence that speaks to a command-line user: options, commands, yt-dlp's
// own pages.
bool is_command_line_advice(const QString& sentence) {
    static const QRegularExpression advice(
        QStringLiteral(R"(--\w|yt-dlp -U|yt-dlp\s+"|github\.com/yt-dlp|please report this issue|)"
                       R"(^\s*(?:Also )?see\s+https?://)"),
        QRegularExpression::CaseInsensitiveOption);
    return advice.match(sentence).hasMatch();
}

QString host_of(const QString& address, bool with_port) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return QString();
    }
    if (with_port && url.port() != -1) {
        return url.host() + QLatin1Char(':') + QString::number(url.port());
    }
    return url.host();
}

QString filled(QString sentence, const QRegularExpressionMatch& match,
               const FailureSubject& subject) {
    const QString site = host_of(subject.address, true);
    const QString host = host_of(subject.address, false);
    sentence.replace(QStringLiteral("%site"), site.isEmpty() ? QStringLiteral("the site") : site);
    sentence.replace(QStringLiteral("%name"), host.isEmpty() ? QStringLiteral("the site's name")
                                                             : QStringLiteral("the name ") + host);
    // The group is quoted as it stands: it is the address the user typed, or a status.
    if (match.lastCapturedIndex() >= 1) {
        sentence.replace(QStringLiteral("%1"), match.captured(1));
    }
    return sentence;
}

}  // namespace

QString plain_message(const QString& message) {
    QString text = message.trimmed();
    // A traceback's last line names the exception's type first.
    static const QRegularExpression exception_type(
        QStringLiteral(R"(^(?:\w+\.)*\w*(?:Error|Exception):\s*(?:ERROR:\s*)?)"));
    text.remove(exception_type);
    // "[youtube] abc: ", "[generic] None: ", "[youtube:tab] @name: ", "[download] ".
    static const QRegularExpression tag(QStringLiteral(R"(^\[[\w:.+-]+\]\s*(?:[^\s:'"]+:\s+)?)"));
    text.remove(tag);
    static const QRegularExpression got_error(QStringLiteral(R"(^Got error:\s*)"));
    text.remove(got_error);
    static const QRegularExpression report(
        QStringLiteral(R"([;,.]?\s*(?:please report this issue|Confirm you are on the latest).*$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    text.remove(report);
    text = cut_bracketed(text, QStringLiteral("(caused by"));
    // Python's reprs of exceptions, and the words they wrap.
    static const QRegularExpression repr(QStringLiteral(R"(\b\w*(?:Error|Exception)\()"));
    for (QRegularExpressionMatch found = repr.match(text); found.hasMatch();
         found = repr.match(text)) {
        const QString opening = found.captured();
        text = cut_bracketed(text, opening.left(opening.size() - 1) + QLatin1Char('('));
    }
    static const QRegularExpression urlopen(QStringLiteral(R"(<urlopen error\s*(.*?)>)"));
    text.replace(urlopen, QStringLiteral("\\1"));
    static const QRegularExpression errno_tag(QStringLiteral(R"(\[Errno -?\d+\]\s*)"));
    text.remove(errno_tag);
    static const QRegularExpression ssl_place(QStringLiteral(R"(\s*\(?_ssl\.c:\d+\)?:?)"));
    text.remove(ssl_place);
    static const QRegularExpression traceback(
        QStringLiteral(R"(Traceback \(most recent call last\):?)"));
    text.remove(traceback);
    // The sentences that tell a command-line user what to type go.
    static const QRegularExpression sentence_end(QStringLiteral(R"((?<=[.!?])\s+)"));
    QStringList kept;
    for (const QString& sentence : text.split(sentence_end, Qt::SkipEmptyParts)) {
        if (!is_command_line_advice(sentence)) {
            kept << sentence;
        }
    }
    text = kept.join(QLatin1Char(' ')).simplified();
    while (!text.isEmpty() && QStringLiteral(";,:.").contains(text.back())) {
        text.chop(1);
    }
    if (text.isEmpty()) {
        return QStringLiteral("yt-dlp failed without saying why");
    }
    return text;
}

QString failure_words(const QString& message, const FailureSubject& subject) {
    for (const CompiledRule& rule : compiled_rules()) {
        const QRegularExpressionMatch match = rule.pattern.match(message);
        if (!match.hasMatch()) {
            continue;
        }
        const bool address = subject.kind == FailureSubject::Kind::Address;
        QString sentence = filled(address ? rule.on_address : rule.on_video, match, subject);
        const QString fix = fix_text(rule.fix, subject.kind);
        if (!fix.isEmpty()) {
            sentence += QStringLiteral(". ") + fix;
        }
        return sentence;
    }
    return plain_message(message);
}

}  // namespace corvalt
