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

void QtDialogs::show_info(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

void QtDialogs::show_error(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

}  // namespace corvalt::platform
