// The main window as a person meets it: start values, the log, the layout's
// geometry when the window is resized, the save-folder chooser, the credit
// button and what accessibility tools see.
#include "library/mp3_list_area.h"
#include "support/app_fixture.h"
#include "support/wait.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using corvalt::test::AppFixture;
using corvalt::test::wait_until;

// Drives a real main window, built by the shared fixture, and checks what a user would notice. The
// tests reach widgets by object name or through the application's own members, act on them, and
// compare what the widgets show with the values bound to them. Derived fixtures vary the set-up:
// some hold back the build until an environment variable is changed, another measures widget
// rectangles at different window sizes. Tests with worker threads wait on the UI thread for the
// workers' results before comparing them.
class WindowTest : public AppFixture {
public:
    // The fixture's window is a protected member, so the free function find() needs this public
    // way to it.
    QMainWindow* window_ptr() const { return window.get(); }
};

// Looks a child up by both type and object name. A miss records a failure with the name and
// returns null; the check is the non-fatal kind because gtest's ASSERT macros only work in
// functions that return void.
template <typename W>
W* find(const WindowTest& f, const char* name) {
    auto* found = f.window_ptr()->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Run on a screen smaller than the start size (see CMakeLists.txt).
using SmallScreen = WindowTest;

TEST_F(SmallScreen, TheStartSizeKeepsWithinTheScreensWorkArea) {
    const QSize area = window->screen()->availableGeometry().size();
    ASSERT_LT(area.height(), 800) << "the screen is not small";
    EXPECT_LE(window->width(), area.width());
    EXPECT_LE(window->height(), area.height());
    EXPECT_GE(window->height(), area.height() * 9 / 10) << "the window shrank more than it had to";
}

TEST_F(WindowTest, StartsWithEveryFieldAtItsStartValue) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvalt - YouTube Channel MP3 Downloader"));
    EXPECT_EQ(window->size(), QSize(1200, 800));
    EXPECT_EQ(find<QLineEdit>(*this, "url_entry")->text(), QString());
    EXPECT_EQ(app->channel_url.get(), QString());
    EXPECT_FALSE(app->keep_mp4_checkbox->isChecked());
    EXPECT_FALSE(app->keep_mp4.get());
    EXPECT_EQ(find<QComboBox>(*this, "cookies_combobox")->currentText(), QStringLiteral("None"));
    EXPECT_EQ(app->browser_cookies(), std::nullopt);
    EXPECT_EQ(app->progress_bar->value(), 0);
    EXPECT_EQ(app->log_text->toPlainText(), QString());
    EXPECT_TRUE(app->log_text->isReadOnly());
    EXPECT_EQ(app->mp3_scroll_frame->message(), QStringLiteral("No MP3s loaded yet."));
    EXPECT_EQ(app->now_playing_label->text(), QStringLiteral("Not Playing"));
    EXPECT_EQ(app->btn_play_pause->text(), QStringLiteral("\u25B6"));
    EXPECT_EQ(app->btn_stop_player->text(), QStringLiteral("\u25A0"));
    EXPECT_EQ(app->download_button->text(), QStringLiteral("Start download MP3"));
    // Compared as a fraction, so the test holds for whatever integer range the slider uses: a
    // maximum of 100 would need a value of 70.
    EXPECT_DOUBLE_EQ(app->vol_slider->value() / double(app->vol_slider->maximum()), 0.7);
    EXPECT_FALSE(app->current_save_dir.has_value());
    EXPECT_FALSE(app->displayed_dir.has_value());
    EXPECT_FALSE(app->playing_file.has_value());
}

TEST_F(WindowTest, BoundValuesFollowTheirWidgetsBothWays) {
    auto* url = find<QLineEdit>(*this, "url_entry");
    // The surrounding spaces are deliberate: the bound value must hold exactly what was typed,
    // with no trimming on the way.
    QTest::keyClicks(url, QStringLiteral(" @chan "));
    EXPECT_EQ(app->channel_url.get(), QStringLiteral(" @chan "));
    app->save_path.set(QStringLiteral("/srv/music"));
    EXPECT_EQ(find<QLineEdit>(*this, "path_entry")->text(), QStringLiteral("/srv/music"));
    // QTest clicks the centre of a widget by default, which can lie outside the clickable box and
    // caption when the layout makes the widget wider. Five pixels in from the bottom left corner
    // stays at the box's end.
    QTest::mouseClick(app->keep_mp4_checkbox, Qt::LeftButton, {},
                      app->keep_mp4_checkbox->rect().bottomLeft() + QPoint(5, -5));
    EXPECT_TRUE(app->keep_mp4.get());
    app->progress.set(0.5);
    EXPECT_EQ(app->progress_bar->value(), app->progress_bar->maximum() / 2);
    app->progress.set(1.7);  // not clamped as a value, only as a bar
    EXPECT_EQ(app->progress.get(), 1.7);
    EXPECT_EQ(app->progress_bar->value(), app->progress_bar->maximum());
}

class SavePathTest : public WindowTest {
protected:
    void SetUp() override {
        old_home_ = qgetenv("HOME");
        // Must be set before the base SetUp(), which reads the flag to decide whether to build the
        // application. The test can then change HOME first and call make_app() itself.
        build_in_setup = false;
        WindowTest::SetUp();
    }
    void TearDown() override {
        // The application is destroyed first, so it lives its whole life under the HOME it was
        // built with.
        WindowTest::TearDown();
        qputenv("HOME", old_home_);
    }
    QByteArray old_home_;
};

TEST_F(SavePathTest, StartsAsDownloadsInTheHomeFolderWithoutCreatingIt) {
    // The parent folders do not exist either, so if building the application created the save
    // folder, the check on the parent below would notice.
    qputenv("HOME", "/nonexistent/home/ana/");
    make_app();
    EXPECT_EQ(app->save_path.get(), QStringLiteral("/nonexistent/home/ana/Downloads"));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/nonexistent/home/ana")));
}

TEST_F(WindowTest, LogAppendsEachMessageAsOneLineAndScrollsToTheEnd) {
    app->log_message(QStringLiteral("first"));
    app->log_message(QString());
    app->log_message(QStringLiteral("two\nlines"));
    // Each message gets one newline of its own and inner newlines stay: "first\n", then "\n" for
    // the empty message, then "two\nlines\n".
    EXPECT_EQ(app->log_text->toPlainText(), QStringLiteral("first\n\ntwo\nlines\n"));

    // Scrolling needs a laid-out view with more text than fits, hence the shown window and the 200
    // filler lines.
    window->show();
    for (int i = 0; i < 200; ++i) {
        app->log_message(QStringLiteral("filler %1").arg(i));
    }
    QScrollBar* bar = app->log_text->verticalScrollBar();
    // Moves away from the end, so that only the next message can bring the bar back there.
    bar->setValue(0);
    app->log_message(QStringLiteral("last"));
    // Without a scroll range the next check would pass trivially, with value and maximum both 0.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(WindowTest, LogLinesFromManyThreadsArriveWholeAndInEachThreadsOrder) {
    constexpr int kThreads = 6;
    constexpr int kLines = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([this, t] {
            for (int n = 0; n < kLines; ++n) {
                app->log_message(
                    QStringLiteral("worker %1 line %2 of a longer text").arg(t).arg(n));
            }
            app->log_message(QStringLiteral("worker %1 done\nreally").arg(t));
        });
    }
    // join() blocks the UI thread, so log_message() must not wait for that thread when a worker
    // calls it; if it did, the test would hang here.
    for (auto& w : workers) {
        w.join();
    }
    // Each worker writes 300 numbered lines plus a closing message that takes two lines, so 6 *
    // (300 + 2) = 1812 newlines are due.
    const int expected_lines = kThreads * (kLines + 2);
    // Finished workers do not mean a finished log: their messages may still be on the way to the
    // widget, so the test waits for the full count before it reads the text.
    ASSERT_TRUE(wait_until(
        [&] { return app->log_text->toPlainText().count(QLatin1Char('\n')) == expected_lines; }));
    const QStringList lines = app->log_text->toPlainText().split(QLatin1Char('\n'));
    // next[t] is the line number expected next from worker t. Lines of different workers may mix
    // freely, but each worker's own numbers must run 0, 1, 2 and so on without a gap.
    std::vector<int> next(kThreads, 0);
    // The text ends in a newline, so split() yields one empty last item, which is left out.
    for (int i = 0; i < lines.size() - 1; ++i) {
        const QString& line = lines[i];
        // This is the second half of a two-line closing message. It must directly follow a "done"
        // line, which shows that no other worker's text got inside the message.
        if (line == QLatin1String("really")) {
            ASSERT_TRUE(lines[i - 1].endsWith(QLatin1String(" done")));
            continue;
        }
        const QStringList words = line.split(QLatin1Char(' '));
        ASSERT_GE(words.size(), 3) << line.toStdString();
        const int t = words[1].toInt();
        // The closing message was sent last, so all 300 numbered lines of that worker must already
        // have been seen.
        if (words[2] == QLatin1String("done")) {
            EXPECT_EQ(next[t], kLines);
            continue;
        }
        ASSERT_EQ(line, QStringLiteral("worker %1 line %2 of a longer text").arg(t).arg(next[t]));
        ++next[t];
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

TEST_F(WindowTest, WorkersReadBoundValuesThroughTheUiThread) {
    app->save_path.set(QStringLiteral("/data/x"));
    app->keep_mp4.set(true);
    QString seen_path;
    bool seen_keep = false;
    std::atomic<bool> done{false};
    // The answers come from the UI thread, so the test waits with wait_until() before it joins;
    // joining straight away would block the thread that has to answer. The two plain variables are
    // read only after join(), which makes the worker's writes visible here.
    std::thread worker([&] {
        seen_path = app->ask_save_path();
        seen_keep = app->ask_keep_mp4();
        done = true;
    });
    ASSERT_TRUE(wait_until([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(seen_path, QStringLiteral("/data/x"));
    EXPECT_TRUE(seen_keep);
    // On the UI thread itself the answer comes at once.
    EXPECT_EQ(app->ask_save_path(), QStringLiteral("/data/x"));
}

// Widget rectangles by object name, in the window's coordinates, so that widgets nested in
// different frames can be compared directly.
struct Geometry {
    std::map<std::string, QRect> rects;
};

class LayoutTest : public WindowTest {
protected:
    // Resizes the window and gives the layout time to follow before taking the rectangles.
    // Measuring at once could return positions from the old size. The window should already be
    // shown, as the callers do.
    Geometry measure(QSize size) {
        window->resize(size);
        wait_until([&] { return window->size() == size; }, 2000);
        corvalt::test::settle(50);
        Geometry g;
        for (const char* name :
             {"left_frame", "right_frame", "footer_frame", "credit_button", "url_entry",
              "path_entry", "browse_button", "progress_bar", "log_text", "keep_mp4_checkbox",
              "cookies_combobox", "download_button", "reload_button", "browse_mp3_button",
              "thumbnail_button", "mp3_scroll_frame", "player_frame", "url_label", "mp3_label"}) {
            auto* w = find<QWidget>(*this, name);
            g.rects[name] = QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size());
        }
        return g;
    }
};

TEST_F(LayoutTest, WiderWindowGrowsBothColumnsAndTheirFillingWidgetsEqually) {
    window->show();
    const Geometry before = measure({1200, 800});
    const Geometry after = measure({1500, 800});
    // Works on widths only; a widget of fixed width gives 0.
    auto grew = [&](const char* n) {
        return after.rects.at(n).width() - before.rects.at(n).width();
    };
    // The window gains 300 pixels and the two columns share them equally, 150 each.
    EXPECT_EQ(grew("left_frame"), 150);
    EXPECT_EQ(grew("right_frame"), 150);
    for (const char* n : {"url_entry", "path_entry", "progress_bar", "log_text", "download_button",
                          "reload_button", "mp3_scroll_frame", "player_frame"}) {
        EXPECT_EQ(grew(n), 150) << n;
    }
    EXPECT_EQ(grew("browse_button"), 0);
    for (const char* n : {"keep_mp4_checkbox", "cookies_combobox"}) {
        EXPECT_EQ(grew(n), 0) << n;
        EXPECT_EQ(after.rects.at(n).left(), before.rects.at(n).left()) << n;
    }
    EXPECT_EQ(after.rects.at("credit_button").width(), after.rects.at("footer_frame").width());
    // The footer spans the window less 10 pixels on either side: 1500 - 20 = 1480.
    EXPECT_EQ(after.rects.at("footer_frame").width(), 1500 - 20);
}

TEST_F(LayoutTest, TallerWindowGrowsOnlyTheLogAndTheListArea) {
    window->show();
    const Geometry before = measure({1200, 800});
    const Geometry after = measure({1200, 1000});
    // Walks every measured widget, so a name added to measure() is checked here too and must
    // either be listed as growing or keep its height.
    for (const auto& [name, rect] : before.rects) {
        const int grew = after.rects.at(name).height() - rect.height();
        if (name == "log_text" || name == "mp3_scroll_frame" || name == "left_frame" ||
            name == "right_frame") {
            EXPECT_EQ(grew, 200) << name;
        } else {
            EXPECT_EQ(grew, 0) << name;
        }
    }
    const QRect player = after.rects.at("player_frame");
    const QRect right = after.rects.at("right_frame");
    EXPECT_EQ(player.height(), 150);
    EXPECT_EQ(right.bottom() - player.bottom(), 10);
    // QRect::bottom() is the last row inside the rectangle, so a window 1000 high ends at row 999,
    // and a margin of 10 puts the footer's end at 989.
    EXPECT_EQ(after.rects.at("footer_frame").bottom(), 1000 - 1 - 10);
}

TEST_F(LayoutTest, LongNowPlayingCaptionWrapsInsideAFixedPlayerPanel) {
    window->show();
    measure({1200, 800});
    // The run of 120 letters has no place to break at a space, while the words after it do, so the
    // caption tries both cases against the width limit and the fixed panel height.
    app->now_playing_label->setText(QStringLiteral("Playing: ") + QString(120, QLatin1Char('x')) +
                                    QStringLiteral(" a very long title that goes on and on.mp3"));
    corvalt::test::settle(50);
    EXPECT_LE(app->now_playing_label->width(), 450);
    EXPECT_EQ(app->player_frame->height(), 150);
}

TEST_F(WindowTest, BrowseReplacesTheSavePathOnlyWhenAFolderIsChosen) {
    app->save_path.set(QStringLiteral("typed by hand"));
    // The answers are used in order: the first call is cancelled, the second picks a folder.
    dialogs->answers = {std::nullopt, QStringLiteral("/srv/chosen")};
    app->browse_path();
    EXPECT_EQ(app->save_path.get(), QStringLiteral("typed by hand"));
    app->browse_path();
    EXPECT_EQ(app->save_path.get(), QStringLiteral("/srv/chosen"));
    EXPECT_EQ(find<QLineEdit>(*this, "path_entry")->text(), QStringLiteral("/srv/chosen"));
    ASSERT_EQ(dialogs->choosers.size(), 2u);
    // The chooser is handed the field's text as its start folder, even when that text is no real
    // path.
    EXPECT_EQ(dialogs->choosers[0].start_or_filter, QStringLiteral("typed by hand"));
    EXPECT_TRUE(dialogs->boxes.empty());
}

TEST_F(WindowTest, CreditButtonOpensTheContactPageAndNamesTheVersion) {
    auto* credit = find<QPushButton>(*this, "credit_button");
    // The macro must expand to a string literal, because it is joined to the text before it at
    // compile time.
    EXPECT_EQ(credit->toolTip(), QStringLiteral("Corvalt " PROJECT_VERSION_UNDER_TEST));
    QTest::mouseClick(credit, Qt::LeftButton);
    // The click goes to the recording browser, so nothing is opened for real. The test checks that
    // one well-formed address with a scheme arrives, not which address it is.
    ASSERT_EQ(browser->opened.size(), 1u);
    EXPECT_TRUE(browser->opened[0].isValid());
    EXPECT_FALSE(browser->opened[0].scheme().isEmpty());
}

TEST_F(WindowTest, ControlsAreReachableByKeyboardAndNamedForAccessibility) {
    window->show();
    // QApplication::focusWidget() returns null while no window of the application is active, so
    // the focus checks must wait for activation.
    window->activateWindow();
    ASSERT_TRUE(corvalt::test::wait_until([&] { return window->isActiveWindow(); }, 2000));
    // Typing starts in the address field; Tab walks the left column before the right.
    EXPECT_EQ(QApplication::focusWidget(), find<QWidget>(*this, "url_entry"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), find<QWidget>(*this, "path_entry"));
    const std::pair<const char*, const char*> named[] = {
        {"url_entry", "YouTube Channel URL:"},
        {"path_entry", "Save Path:"},
        {"browse_button", "Browse"},
        {"log_text", "Process Log:"},
        {"keep_mp4_checkbox", "Keep MP4 (Video file)"},
        {"download_button", "Start download MP3"},
        {"reload_button", "Reload List"},
        {"browse_mp3_button", "Browse MP3 Folder"},
        {"thumbnail_button", "Set Thumbnail for All MP3s"},
        {"btn_play_pause", "Play/Pause"},
        {"btn_stop_player", "Stop"},
        {"vol_slider", "Volume"},
        {"credit_button", "Developed by Varnoux"},
    };
    for (const auto& [name, accessible] : named) {
        auto* w = find<QWidget>(*this, name);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(iface, nullptr) << name;
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(accessible)) << name;
        // The log has to carry a name, but it is exempt from being a Tab stop.
        if (std::string(name) != "log_text") {
            EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << name;
        }
    }
    // A drop-down reads out its choice as its name on Linux; what it is for comes
    // from the caption that labels it.
    auto* cookies = find<QWidget>(*this, "cookies_combobox");
    EXPECT_EQ(cookies->accessibleName(), QStringLiteral("Browser cookies:"));
    QAccessibleInterface* cookies_iface = QAccessible::queryAccessibleInterface(cookies);
    ASSERT_NE(cookies_iface, nullptr);
    QStringList labels;
    // Asks for the objects that label the drop-down; exactly one caption must be linked to it.
    for (const auto& [label, relation] : cookies_iface->relations(QAccessible::Label)) {
        labels << label->text(QAccessible::Name);
    }
    EXPECT_EQ(labels, QStringList{QStringLiteral("Browser cookies:")});
    EXPECT_TRUE(cookies->focusPolicy() & Qt::TabFocus);
    // The choice of browser cookies comes between the keep box and the download button.
    app->keep_mp4_checkbox->setFocus();
    // Starts from the keep box set just above, so the order is tested from there and not through
    // every earlier Tab stop.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), find<QWidget>(*this, "cookies_combobox"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), app->download_button);
}

TEST(Fonts, EveryGlyphTheWindowUsesHasAFont) {
    // U+25B6 play, U+25A0 stop, U+23F8 pause, U+1F5D1 waste basket.
    for (char32_t glyph : {U'\u25B6', U'\u25A0', U'\u23F8', U'\U0001F5D1'}) {
        bool covered = false;
        // One family with the glyph is enough, since Qt falls back to other installed fonts when
        // the chosen one lacks a character.
        for (const QString& family : QFontDatabase::families()) {
            if (QRawFont::fromFont(QFont(family)).supportsCharacter(glyph)) {
                covered = true;
                break;
            }
        }
        // The cast is needed to print the code point as a hexadecimal number; streams do not take
        // char32_t as such.
        EXPECT_TRUE(covered) << "no installed font has U+" << std::hex << uint32_t(glyph);
    }
}

}  // namespace

namespace {

class NoAudioTest : public WindowTest {
protected:
    void SetUp() override {
        old_driver_ = qgetenv("SDL_AUDIODRIVER");
        qputenv("SDL_AUDIODRIVER", "no-such-driver");
        // The driver name must be in the environment before the application is built, so the build
        // is left to the test.
        build_in_setup = false;
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        qputenv("SDL_AUDIODRIVER", old_driver_);
    }
    QByteArray old_driver_;
};

TEST_F(NoAudioTest, WindowStillStartsWithoutAnAudioOutput) {
    make_app();
    EXPECT_EQ(app->now_playing_label->text(), QStringLiteral("Not Playing"));
    app->log_message(QStringLiteral("still working"));
    EXPECT_EQ(app->log_text->toPlainText(), QStringLiteral("still working\n"));
}

}  // namespace
