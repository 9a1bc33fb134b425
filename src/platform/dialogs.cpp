// The standard Qt dialogs the program asks its questions with.
#include "platform/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace corvalt::platform {

std::optional<QString> QtDialogs::choose_folder(QWidget* parent, const QString& start_folder) {
    const QString chosen = QFileDialog::getExistingDirectory(parent, QString(), start_folder);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen;
}

std::optional<QString> QtDialogs::choose_open_file(QWidget* parent, const QString& title,
                                                   const QString& filter) {
    const QString chosen = QFileDialog::getOpenFileName(parent, title, QString(), filter);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen;
}

namespace {

// Modal for the user, but shown without a nested event loop: the action that
// shows a box returns at once, and tasks posted meanwhile run behind the box.
void show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

}  // namespace

void QtDialogs::show_info(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Information, title, text);
}

void QtDialogs::show_error(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Critical, title, text);
}

}  // namespace corvalt::platform
