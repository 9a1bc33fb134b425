#pragma once

#include <QFrame>
#include <filesystem>
#include <functional>

class QLabel;
class QStackedLayout;

namespace corvalt {

// The scrollable list area with a caption: one message text, or one row per
// listed file with a play and a delete button bound to the file's full path.
class Mp3ListArea : public QFrame {
    Q_OBJECT
public:
    using Path = std::filesystem::path;

    Mp3ListArea(const QString& caption, QWidget* parent = nullptr);

    void ask_for_width(int width);
    QSize sizeHint() const override;

    // Replaces the content with one message text.
    void show_message(const QString& text);
    // The message shown now, or empty while rows are shown.
    QString message() const;

    std::function<void(const Path&)> on_play;
    std::function<void(const Path&)> on_delete;

private:
    int asked_width_ = 0;
    QLabel* caption_ = nullptr;
    QLabel* message_ = nullptr;
};

}  // namespace corvalt
