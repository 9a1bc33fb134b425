// Runs tasks posted by workers on the UI thread, in order.
#include "shell/ui_queue.h"

namespace corvalt {

void UiQueue::post(std::function<void()> task) {
    // Every item goes through the event queue, also from the UI thread itself,
    // so that items keep the order in which they were posted.
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

}  // namespace corvalt
