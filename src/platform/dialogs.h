#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace corvalt::platform {

// The standard dialogs, all modal. Tests replace this with scripted answers so
// that no test ever waits on a dialog.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Returns the chosen folder, or nothing when the user cancels.
    virtual std::optional<QString> choose_folder(QWidget* parent, const QString& start_folder) = 0;
    // `filter` is in Qt's form, for example "Image files (*.jpg *.png)".
    virtual std::optional<QString> choose_open_file(QWidget* parent, const QString& title,
                                                    const QString& filter) = 0;
    virtual void show_info(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void show_error(QWidget* parent, const QString& title, const QString& text) = 0;
};

class QtDialogs final : public Dialogs {
public:
    std::optional<QString> choose_folder(QWidget* parent, const QString& start_folder) override;
    std::optional<QString> choose_open_file(QWidget* parent, const QString& title,
                                            const QString& filter) override;
    void show_info(QWidget* parent, const QString& title, const QString& text) override;
    void show_error(QWidget* parent, const QString& title, const QString& text) override;
};

}  // namespace corvalt::platform
