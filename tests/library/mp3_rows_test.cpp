// Tests of the MP3 list's rows.
#include "library/mp3_list_area.h"
#include "support/app_fixture.h"
#include "support/temp_tree.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using corvalt::test::AppFixture;
using corvalt::test::TempTree;

// Sends mouse and key events to the rows of a 200-file list in a shown, active window. Only rows
// near the visible part have widgets, so a test asks reveal_row for a row and then finds its
// button by accessible name. Scrolling or rebuilding the list can bind the same widgets to other
// files, so a button pointer should be fetched anew after either. Play clicks end in a hook that
// records paths, while Delete clicks go through the app and remove real files.
constexpr int kFiles = 200;

// Pads to three digits, so 7 gives "song 007.mp3". Name order is then number order, and row n of
// the fresh list is file n.
QString caption_of(int n) {
    return QStringLiteral("song %1.mp3").arg(n, 3, 10, QLatin1Char('0'));
}

// The buttons show only symbols, so the accessible name, such as "Play song 042.mp3", tells them
// apart. The added space makes the action match as a whole word; a missing row or button gives
// nullptr.
QPushButton* button_in(QWidget* row, const QString& action) {
    if (row == nullptr) {
        return nullptr;
    }
    for (auto* button : row->findChildren<QPushButton*>()) {
        if (button->accessibleName().startsWith(action + QLatin1Char(' '))) {
            return button;
        }
    }
    return nullptr;
}

// The marker text keeps an object without an accessibility interface distinct from one whose name
// is empty.
QString accessible_name(QObject* object) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face != nullptr ? face->text(QAccessible::Name) : QStringLiteral("<none>");
}

QString focused_name() {
    QWidget* focus = QApplication::focusWidget();
    return focus != nullptr ? focus->accessibleName() : QString();
}

// A long list in a shown window, so that rows are laid out and most are out of sight.
class Mp3Rows : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        for (int n = 0; n < kFiles; ++n) {
            tree.file(caption_of(n).toStdString(), "x");
        }
        window->show();
        window->activateWindow();
        // Qt reports no focus widget while the window is inactive, so the keyboard tests need this
        // wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        dialogs->answers.push_back(QString::fromStdString(tree.root().native()));
        app->browse_mp3_folder();
        ASSERT_EQ(area()->files().size(), static_cast<std::size_t>(kFiles));
        // Replaces the play action so that clicks are recorded and no player starts; deleting
        // keeps its real action.
        area()->on_play = [this](const fs::path& file) { played.push_back(file); };
    }

    corvalt::Mp3ListArea* area() const { return app->mp3_scroll_frame; }
    fs::path file(int n) const { return tree.root() / caption_of(n).toStdString(); }
    // Scrolls the list to row n as a side effect, which may re-bind a button fetched earlier.
    QPushButton* button(int n, const QString& action) {
        return button_in(area()->reveal_row(static_cast<std::size_t>(n)), action);
    }

    TempTree tree;
    std::vector<fs::path> played;
};

TEST_F(Mp3Rows, ClicksReachPlayAndDeleteWithTheirRowsPath) {
    // Only what fits on screen has widgets, however long the list.
    EXPECT_LT(area()->findChildren<QPushButton*>().size(), 80);

    QTest::mouseClick(button(3, QStringLiteral("Play")), Qt::LeftButton);
    QTest::mouseClick(button(150, QStringLiteral("Play")), Qt::LeftButton);
    EXPECT_EQ(played, (std::vector<fs::path>{file(3), file(150)}));

    QTest::mouseClick(button(150, QStringLiteral("Delete")), Qt::LeftButton);
    EXPECT_FALSE(fs::exists(file(150)));
    EXPECT_TRUE(fs::exists(file(149)));
    EXPECT_TRUE(fs::exists(file(151)));
    ASSERT_EQ(area()->files().size(), static_cast<std::size_t>(kFiles - 1));
    // The rebuilt list has re-bound its rows: the same place now holds the next file.
    QTest::mouseClick(button(150, QStringLiteral("Play")), Qt::LeftButton);
    // With file 150 gone the later files move up one place, so row 150 now stands for file 151; a
    // stale binding would record the deleted path.
    EXPECT_EQ(played.back(), file(151));
    QTest::mouseClick(button(0, QStringLiteral("Delete")), Qt::LeftButton);
    EXPECT_FALSE(fs::exists(file(0)));
    EXPECT_EQ(area()->files().size(), static_cast<std::size_t>(kFiles - 2));
}

TEST_F(Mp3Rows, AClickCountsOnlyForTheFileItWasPressedOn) {
    // The list scrolls between press and release.
    QPushButton* remove = button(0, QStringLiteral("Delete"));
    QTest::mousePress(remove, Qt::LeftButton);
    // The held button may now belong to another row, and the release must delete neither that
    // row's file nor the first one.
    area()->reveal_row(100);
    QTest::mouseRelease(remove, Qt::LeftButton);

    // A download run's end rebuilds the list between press and release.
    const TempTree other;
    other.file("other.mp3");
    remove = button(5, QStringLiteral("Delete"));
    QTest::mousePress(remove, Qt::LeftButton);
    app->show_mp3_list(other.root());
    QTest::mouseRelease(remove, Qt::LeftButton);

    // Checks all the files, since a wrong delete could hit whichever row the widget was bound to;
    // the check after the loop covers the new list's only file.
    for (int n = 0; n < kFiles; ++n) {
        ASSERT_TRUE(fs::exists(file(n))) << n;
    }
    EXPECT_TRUE(fs::exists(other.root() / "other.mp3"));
}

TEST_F(Mp3Rows, RowsLookAndReadAsCaptionAndTwoButtons) {
    QWidget* row = area()->reveal_row(42);
    ASSERT_NE(row, nullptr);
    QPushButton* play = button_in(row, QStringLiteral("Play"));
    QPushButton* remove = button_in(row, QStringLiteral("Delete"));
    ASSERT_NE(play, nullptr);
    ASSERT_NE(remove, nullptr);
    auto* caption = row->findChild<QLabel*>();
    ASSERT_NE(caption, nullptr);

    EXPECT_EQ(caption->text(), caption_of(42));
    EXPECT_EQ(play->text(), QStringLiteral("\u25B6"));
    EXPECT_EQ(remove->text(), QStringLiteral("\U0001F5D1"));
    EXPECT_EQ(play->size(), QSize(30, 25));
    EXPECT_EQ(remove->size(), QSize(30, 25));
    // The caption takes the spare width; the buttons sit at the right end.
    EXPECT_EQ(remove->geometry().right(), row->width() - 1 - 5);
    // QRect::right() is x + width - 1, so the gap between neighbours needs a further -1: a right
    // edge at 99 and a next x of 107 leave 7 pixels, which is 2 + 5.
    EXPECT_EQ(remove->x() - play->geometry().right() - 1, 2 + 5);
    EXPECT_EQ(caption->x(), 10);
    EXPECT_EQ(play->x() - caption->geometry().right() - 1, 10 + 2);
    EXPECT_TRUE(row->isVisible());
    // Maps the row's corner into the area's coordinates; the whole row must be in sight, not just
    // a part of it.
    EXPECT_TRUE(area()->rect().contains(QRect(row->mapTo(area(), QPoint()), row->size())));

    EXPECT_EQ(accessible_name(play), QStringLiteral("Play song 042.mp3"));
    EXPECT_EQ(accessible_name(remove), QStringLiteral("Delete song 042.mp3"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(play)->role(), QAccessible::Button);
    EXPECT_EQ(accessible_name(row), caption_of(42));
    EXPECT_EQ(accessible_name(caption), caption_of(42));
}

TEST_F(Mp3Rows, EveryRowsButtonsCanBeReachedWithTheKeyboard) {
    button(0, QStringLiteral("Play"))->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused_name(), QStringLiteral("Play song 000.mp3"));
    // Down moves one row and stays on the same kind of button, so 40 presses lead from song 000 to
    // song 040. The focus widget is asked for anew each time because focus may move to another
    // widget.
    for (int n = 0; n < 40; ++n) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    }
    EXPECT_EQ(focused_name(), QStringLiteral("Play song 040.mp3"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focused_name(), QStringLiteral("Delete song 040.mp3"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focused_name(), QStringLiteral("Play song 041.mp3"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(focused_name(), QStringLiteral("Play song 040.mp3"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(played, std::vector<fs::path>{file(40)});

    // Tabbing on through rows not yet on screen brings each into view.
    for (int n = 0; n < 2 * 30; ++n) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Each row has two tab stops, so 60 presses pass 30 rows: 040 + 30 = 070.
    EXPECT_EQ(focused_name(), QStringLiteral("Play song 070.mp3"));
    QWidget* focus = QApplication::focusWidget();
    const QRect shown(focus->mapTo(area(), QPoint()), focus->size());
    EXPECT_TRUE(area()->rect().contains(shown));

    // End jumps to the last row, 199, and also stays on Play, which is why one Tab then reaches
    // its Delete button.
    QTest::keyClick(focus, Qt::Key_End);
    EXPECT_EQ(focused_name(), QStringLiteral("Play song 199.mp3"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focused_name(), QStringLiteral("Delete song 199.mp3"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(fs::exists(file(199)));
    EXPECT_TRUE(fs::exists(file(198)));
}

}  // namespace
