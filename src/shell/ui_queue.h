#pragma once

#include <QObject>
#include <QThread>
#include <functional>
#include <utility>

namespace corvalt {

// The one way for a worker to reach the window: tasks posted here run on the UI
// thread, one at a time, in the order they were posted.
class UiQueue : public QObject {
    Q_OBJECT
public:
    explicit UiQueue(QObject* parent = nullptr) : QObject(parent) {}

    bool on_ui_thread() const { return QThread::currentThread() == thread(); }

    // Runs `task` on the UI thread later; returns at once, from any thread.
    void post(std::function<void()> task);

    // Runs `question` on the UI thread and waits for its answer. On the UI thread
    // itself it answers at once, so it can never wait on itself.
    template <typename T>
    T ask(std::function<T()> question) {
        if (on_ui_thread()) {
            return question();
        }
        T answer{};
        QMetaObject::invokeMethod(
            this, [&answer, &question] { answer = question(); }, Qt::BlockingQueuedConnection);
        return answer;
    }
};

}  // namespace corvalt
