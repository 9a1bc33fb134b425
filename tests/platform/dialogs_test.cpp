// The real message boxes: modal for the user, yet the action that shows one
// returns at once, so posted tasks keep running behind it.
#include "platform/dialogs.h"
#include "support/qt_printers.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace {

// Shows an information box and then an error box over one parent, and finds each through Qt's
// active modal widget. Nothing closes a box before the end, so reaching the next statement already
// shows that the call did not block. The zero-delay timer then shows that the event loop still
// runs posted work behind an open box.
TEST(QtDialogs, MessageBoxesAreModalButDoNotBlockTheCaller) {
    QWidget parent;
    parent.show();
    corvalt::platform::QtDialogs dialogs;

    dialogs.show_info(&parent, QStringLiteral("Success"), QStringLiteral("Download Complete"));
    bool posted_task_ran = false;
    QTimer::singleShot(0, [&] { posted_task_ran = true; });
    ASSERT_TRUE(corvalt::test::wait_until([&] { return posted_task_ran; }));

    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Success"));
    EXPECT_EQ(box->text(), QStringLiteral("Download Complete"));
    EXPECT_EQ(box->icon(), QMessageBox::Information);

    dialogs.show_error(&parent, QStringLiteral("Error"),
                       QStringLiteral("Failed to delete x: gone"));
    // The first box is still open, so this also checks that the newer one lies on top.
    auto* error = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->icon(), QMessageBox::Critical);
    EXPECT_EQ(error->windowTitle(), QStringLiteral("Error"));

    error->accept();
    box->accept();
    EXPECT_TRUE(
        corvalt::test::wait_until([] { return QApplication::activeModalWidget() == nullptr; }));
}

}  // namespace
