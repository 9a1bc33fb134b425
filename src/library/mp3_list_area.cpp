#include "library/mp3_list_area.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvalt {

Mp3ListArea::Mp3ListArea(const QString& caption, QWidget* parent) : QFrame(parent) {
    setProperty("panel", QStringLiteral("true"));
    setAttribute(Qt::WA_StyledBackground, true);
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
    layout->addStretch(1);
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
    message_->setText(text);
    message_->show();
}

QString Mp3ListArea::message() const {
    return message_->isHidden() ? QString() : message_->text();
}

}  // namespace corvalt
