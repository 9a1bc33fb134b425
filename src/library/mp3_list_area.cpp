// The MP3 list's scrollable area: its caption, its message or its rows.
#include "library/mp3_list_area.h"

#include "library/mp3_rows_view.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvalt {

// Puts a caption above either one message or the rows of files. The message label and the rows
// view are built once, and show_message and show_files each empty and hide one and show the other.
// Clicks come up from the rows view through callbacks and are passed to the area's own.
Mp3ListArea::Mp3ListArea(const QString& caption, QWidget* parent) : QFrame(parent) {
    setProperty("panel", QStringLiteral("true"));
    setAttribute(Qt::WA_StyledBackground, true);
    setAccessibleName(caption);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    caption_ = new QLabel(caption, this);
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setStyleSheet(QStringLiteral("background-color: #3b3b3b; padding: 4px;"));
    layout->addWidget(caption_);

    message_ = new QLabel(this);
    message_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    message_->setContentsMargins(0, 20, 0, 20);
    layout->addWidget(message_);

    rows_ = new Mp3RowsView(this);
    // The area's on_play is looked up at the click, so it may be set or replaced after
    // construction.
    rows_->on_play = [this](const Path& file) {
        if (on_play) {
            on_play(file);
        }
    };
    rows_->on_delete = [this](const Path& file) {
        if (on_delete) {
            on_delete(file);
        }
    };
    rows_->hide();
    layout->addWidget(rows_, 1);
    // Holds the message at the top while the rows are hidden.
    layout->addStretch(0);
}

void Mp3ListArea::ask_for_width(int width) {
    asked_width_ = width;
    updateGeometry();
}

QSize Mp3ListArea::sizeHint() const {
    QSize hint = QFrame::sizeHint();
    if (asked_width_ > 0) {
        hint.setWidth(asked_width_);
    }
    return hint;
}

void Mp3ListArea::show_message(const QString& text) {
    rows_->hide();
    // files() reads the rows view's listing, so it is empty beside a message only because of this.
    rows_->set_listing({});
    message_->setText(text);
    message_->show();
}

void Mp3ListArea::show_files(library::Mp3Listing listing) {
    message_->hide();
    message_->clear();
    rows_->set_listing(std::move(listing));
    rows_->show();
}

void Mp3ListArea::tab_after(QWidget* widget) {
    rows_->tab_after(widget);
}

QString Mp3ListArea::message() const {
    // isHidden tells whether hide() was called, not what is on screen, so this also holds before
    // the window is shown.
    return message_->isHidden() ? QString() : message_->text();
}

const std::vector<std::string>& Mp3ListArea::files() const {
    return rows_->listing().paths;
}

QWidget* Mp3ListArea::reveal_row(std::size_t row) {
    return rows_->reveal_row(row);
}

}  // namespace corvalt
