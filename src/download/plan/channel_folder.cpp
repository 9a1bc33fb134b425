// Names the folder a channel's MP3s go into.
#include "download/plan/channel_folder.h"

namespace corvalt {

namespace {

const QString kUnknownChannel = QStringLiteral("Unknown_Channel");

bool is_given(const std::optional<QString>& text) {
    return text.has_value() && !text->isEmpty();
}

// Linux forbids only the separator and NUL in a file name.
bool forbidden_in_name(QChar c) {
    return c == QLatin1Char('/') || c == QChar(u'\0');
}

bool only_dots(const QString& name) {
    for (const QChar c : name) {
        if (c != QLatin1Char('.')) {
            return false;
        }
    }
    return true;
}

}  // namespace

QString channel_folder_name(const std::optional<QString>& uploader,
                            const std::optional<QString>& title) {
    QString name = is_given(uploader) ? *uploader : is_given(title) ? *title : kUnknownChannel;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    for (QChar& c : name) {
        if (forbidden_in_name(c)) {
            c = QLatin1Char('_');
        }
    }
    // "." and ".." name the save folder itself or its parent.
    if (only_dots(name)) {
        return kUnknownChannel;
    }
    return name;
}

}  // namespace corvalt
