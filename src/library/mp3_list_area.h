#pragma once

#include "library/mp3_scan.h"

#include <QFrame>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QLabel;

namespace corvalt {

class Mp3RowsView;

// The scrollable list area with a caption: one message text, or one row per
// listed file with a play and a delete button bound to the file's full path.
//
// Libraries run to tens of thousands of files, so the rows are a small pool of
// real row widgets, as many as fit on screen, re-bound to other files as the
// list scrolls. To a person, and to accessibility tools, every shown row is a
// caption with its two buttons.
class Mp3ListArea : public QFrame {
    Q_OBJECT
public:
    using Path = std::filesystem::path;

    Mp3ListArea(const QString& caption, QWidget* parent = nullptr);

    void ask_for_width(int width);
    QSize sizeHint() const override;

    // Replaces the content with one message text.
    void show_message(const QString& text);
    // Replaces the content with one row per listed file, in the listing's order.
    void show_files(library::Mp3Listing listing);
    // The message shown now, or empty while rows are shown.
    QString message() const;
    // The full paths of the rows in order; empty while a message is shown.
    const std::vector<std::string>& files() const;
    // Scrolls the row into view and gives its widget, which holds the row's
    // caption and its two buttons until the list scrolls or is rebuilt.
    QWidget* reveal_row(std::size_t row);

    // The rows' buttons follow `widget` in the window's Tab order.
    void tab_after(QWidget* widget);

    std::function<void(const Path&)> on_play;
    std::function<void(const Path&)> on_delete;

private:
    int asked_width_ = 0;
    QLabel* caption_ = nullptr;
    QLabel* message_ = nullptr;
    Mp3RowsView* rows_ = nullptr;
};

}  // namespace corvalt
