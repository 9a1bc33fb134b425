// Names the folder a channel's MP3s go into.
#include "download/plan/channel_folder.h"

#include "download/plan/title_file_name.h"

namespace corvalt {

namespace {

const QString kUnknownChannel = QStringLiteral("Unknown_Channel");
constexpr int kMaxNameBytes = 255;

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

QString windows_name(const QString& name) {
    QString safe;
    for (const QChar c : name) {
        if (c.unicode() >= 32 && c.unicode() != 127) {
            safe += file_name_look_alike(c);
        }
    }
    return safe;
}

void chop_trailing_dots_and_spaces(QString& name) {
    while (!name.isEmpty() &&
           (name.back() == QLatin1Char('.') || name.back() == QLatin1Char(' '))) {
        name.chop(1);
    }
}

}  // namespace

QString channel_folder_name(const std::optional<QString>& uploader,
                            const std::optional<QString>& title, FolderNames names) {
    QString name = is_given(uploader) ? *uploader : is_given(title) ? *title : kUnknownChannel;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    for (QChar& c : name) {
        if (forbidden_in_name(c)) {
            c = QLatin1Char('_');
        }
    }
    if (names == FolderNames::Windows) {
        name = windows_name(name);
    }
    name = fitted_stem(name, kMaxNameBytes);
    if (names == FolderNames::Windows) {
        chop_trailing_dots_and_spaces(name);
    }
    // "." and ".." name the save folder itself or its parent.
    if (only_dots(name)) {
        return kUnknownChannel;
    }
    return name;
}

}  // namespace corvalt
