// The keys the main window answers wherever the focus is.
#include "shell/window_keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>

namespace corvalt {

namespace {

bool takes_space_itself(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
           qobject_cast<const QTextEdit*>(widget) != nullptr ||
           qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr;
}

// Sees the Space presses that reach the window: those the focused widget did
// not take, or those with no widget in focus.
class SpaceFilter : public QObject {
public:
    SpaceFilter(QMainWindow* window, std::function<void()> play_pause)
        : QObject(window), play_pause_(std::move(play_pause)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Space || (key->modifiers() & ~Qt::KeypadModifier) != 0 ||
            takes_space_itself(QApplication::focusWidget())) {
            return false;
        }
        // Held down, it would pause and play on and on.
        if (!key->isAutoRepeat()) {
            play_pause_();
        }
        return true;
    }

private:
    std::function<void()> play_pause_;
};

}  // namespace

void add_window_keys(QMainWindow* window, std::function<void()> play_pause) {
    window->installEventFilter(new SpaceFilter(window, std::move(play_pause)));
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
    QObject::connect(quit, &QShortcut::activated, window, [window] { window->close(); });
}

}  // namespace corvalt
