// The keys and drops a person tries first on the main window: Enter in the
// address field, Space, Ctrl+Q, folders and addresses dropped on the fields and
// the list, and a visible focus on every button.
#include "library/mp3_list_area.h"
#include "support/app_fixture.h"
#include "support/wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTcpServer>
#include <QTest>
#include <QUrl>
#include <memory>

namespace {

namespace fs = std::filesystem;
using corvalt::test::AppFixture;
using corvalt::test::TempTree;
using corvalt::test::wait_until;

class KeysAndDrops : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    template <typename W>
    W* child(const char* name) const {
        return window->findChild<W*>(QString::fromLatin1(name));
    }
    QString log() const { return app->log_text->toPlainText(); }

    TempTree tree;
};

// A server on 127.0.0.1 that takes connections and never answers, so that a
// run started against it stays on until it is stopped.
class SilentServer {
public:
    SilentServer() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                held_.emplace_back(socket);
            }
        });
    }
    QString address() const {
        return QStringLiteral("http://127.0.0.1:%1/@channel").arg(server_.serverPort());
    }

private:
    QTcpServer server_;
    std::vector<std::unique_ptr<QTcpSocket>> held_;
};

TEST_F(KeysAndDrops, EnterInTheAddressFieldStartsARunAndNeverStopsOne) {
    SilentServer server;
    auto* url_entry = child<QLineEdit>("url_entry");
    url_entry->setFocus();
    QTest::keyClicks(url_entry, server.address());
    QTest::keyClick(url_entry, Qt::Key_Return);
    EXPECT_TRUE(app->download_running());
    EXPECT_EQ(log().count(QStringLiteral("Initializing...")), 1);

    QTest::keyClick(url_entry, Qt::Key_Enter);
    EXPECT_TRUE(app->download_running());
    EXPECT_FALSE(app->stop_download.load());
    EXPECT_EQ(log().count(QStringLiteral("Initializing...")), 1);

    app->download_button->click();  // stop
    EXPECT_TRUE(app->stop_download.load());
    EXPECT_TRUE(wait_until([this] { return !app->download_running(); }, 120000))
        << log().toStdString();
}

TEST_F(KeysAndDrops, EnterWithNoAddressSaysSoAsTheButtonDoes) {
    QTest::keyClick(child<QLineEdit>("url_entry"), Qt::Key_Return);
    ASSERT_EQ(dialogs->boxes.size(), 1u);
    EXPECT_EQ(dialogs->boxes[0].text, QStringLiteral("Please enter a YouTube channel URL."));
    EXPECT_FALSE(app->download_running());
}

// Space plays or pauses where the focus has no use of its own for it.
TEST_F(KeysAndDrops, SpacePausesUnlessTheFocusTakesItForItself) {
    const auto song = tree.file("song.mp3");
    struct Case {
        const char* focus;
        bool toggles;
    };
    for (const Case& row :
         {Case{"vol_slider", true}, Case{"url_entry", false}, Case{"log_text", false},
          Case{"keep_mp4_checkbox", false}, Case{"btn_play_pause", false}}) {
        SCOPED_TRACE(row.focus);
        // Held as a paused file is; what Space does to the state is what counts.
        app->playing_file = song;
        app->paused = false;
        auto* focus = child<QWidget>(row.focus);
        ASSERT_NE(focus, nullptr);
        focus->setFocus();
        ASSERT_TRUE(wait_until([focus] { return focus->hasFocus(); }));
        QTest::keyClick(focus, Qt::Key_Space);
        // The play/pause button's own click pauses too: it counts as its own.
        const bool own_click = focus == app->btn_play_pause;
        EXPECT_EQ(app->paused, row.toggles || own_click);
        EXPECT_EQ(app->btn_play_pause->text(),
                  row.toggles || own_click ? QStringLiteral("\u25B6") : QStringLiteral("\u23F8"));
        if (row.toggles) {
            // Held down, it pauses once.
            QTest::keyPress(focus, Qt::Key_Space);
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                             true);
            QApplication::sendEvent(focus, &repeat);
            EXPECT_FALSE(app->paused);
        }
        app->btn_play_pause->setText(QStringLiteral("\u23F8"));
        app->keep_mp4_checkbox->setChecked(false);
    }
    EXPECT_EQ(child<QLineEdit>("url_entry")->text(), QStringLiteral(" "));
}

TEST_F(KeysAndDrops, CtrlQClosesTheWindow) {
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(wait_until([this] { return !window->isVisible(); }));
}

std::unique_ptr<QMimeData> urls(const QList<QUrl>& list) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(list);
    return data;
}

std::unique_ptr<QMimeData> text(const QString& words) {
    auto data = std::make_unique<QMimeData>();
    data->setText(words);
    return data;
}

// Drags `data` onto the middle of `target` and drops it there; whether the
// drop was taken.
bool drop(QWidget* target, const QMimeData& data) {
    const QPoint middle = target->rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropped(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return enter.isAccepted() && dropped.isAccepted();
}

TEST_F(KeysAndDrops, FoldersAndAddressesLandWhereTheyAreMeant) {
    const fs::path music = tree.folder("Music");
    const auto song = tree.file("Music/a.mp3");
    const QUrl folder_url = QUrl::fromLocalFile(QString::fromStdString(music.string()));
    const QUrl file_url = QUrl::fromLocalFile(QString::fromStdString(song.string()));
    const QString channel = QStringLiteral("https://www.youtube.com/@someone");
    auto* path_entry = child<QLineEdit>("path_entry");
    auto* url_entry = child<QLineEdit>("url_entry");
    const QString save_path = app->save_path.get();

    // Only a folder lands on the save path, and replaces what it held.
    EXPECT_FALSE(drop(path_entry, *urls({file_url})));
    EXPECT_FALSE(drop(path_entry, *text(QStringLiteral("/elsewhere"))));
    EXPECT_FALSE(drop(path_entry, *urls({folder_url, folder_url})));
    EXPECT_EQ(app->save_path.get(), save_path);
    EXPECT_TRUE(drop(path_entry, *urls({folder_url})));
    EXPECT_EQ(app->save_path.get(), QString::fromStdString(music.string()));
    EXPECT_EQ(path_entry->text(), QString::fromStdString(music.string()));

    // Only an address lands on the address field.
    url_entry->setText(QStringLiteral("typed"));
    EXPECT_FALSE(drop(url_entry, *urls({folder_url})));
    EXPECT_FALSE(drop(url_entry, *text(QStringLiteral("not an address"))));
    EXPECT_EQ(app->channel_url.get(), QStringLiteral("typed"));
    EXPECT_TRUE(drop(url_entry, *urls({QUrl(channel)})));
    EXPECT_EQ(app->channel_url.get(), channel);
    url_entry->clear();
    EXPECT_TRUE(drop(url_entry, *text(QStringLiteral(" https://www.youtube.com/@other\n"))));
    EXPECT_EQ(url_entry->text(), QStringLiteral("https://www.youtube.com/@other"));

    // A folder on the list shows its MP3s, as the folder chooser does.
    auto* list = app->mp3_scroll_frame;
    EXPECT_FALSE(drop(list, *urls({file_url})));
    EXPECT_EQ(list->message(), QStringLiteral("No MP3s loaded yet."));
    EXPECT_TRUE(drop(list, *urls({folder_url})));
    EXPECT_EQ(list->files(), std::vector<std::string>{song.native()});
    const std::lock_guard lock(app->dirs_mutex);
    EXPECT_EQ(app->displayed_dir, music);
}

// Every place Tab stops at looks different with the focus from itself without
// it; the typing fields show it by their cursor.
TEST_F(KeysAndDrops, EveryTabStopShowsItsFocus) {
    tree.file("a.mp3");
    app->open_mp3_folder(tree.root());
    app->mp3_scroll_frame->reveal_row(0);
    int checked = 0;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible() || (widget->focusPolicy() & Qt::TabFocus) == 0 ||
            widget->focusProxy() != nullptr || qobject_cast<QLineEdit*>(widget) != nullptr) {
            continue;
        }
        SCOPED_TRACE(widget->objectName().toStdString() + " " +
                     widget->accessibleName().toStdString());
        auto* elsewhere = child<QLineEdit>("url_entry");
        elsewhere->setFocus();
        ASSERT_TRUE(wait_until([elsewhere] { return elsewhere->hasFocus(); }));
        const QImage without = widget->grab().toImage();
        widget->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(wait_until([widget] { return widget->hasFocus(); }));
        EXPECT_NE(widget->grab().toImage(), without);
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

// Tab runs down the window as it reads: the list's rows come between the
// buttons above the list and the player below it, however late they are made.
TEST_F(KeysAndDrops, TabReachesTheListsRowsBetweenTheButtonsAboveAndThePlayer) {
    tree.file("a.mp3");
    tree.file("b.mp3");
    app->open_mp3_folder(tree.root());
    QWidget* first_row = app->mp3_scroll_frame->reveal_row(0);
    ASSERT_NE(first_row, nullptr);
    const auto buttons = first_row->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    app->thumbnail_button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(wait_until([this] { return app->thumbnail_button->hasFocus(); }));
    QStringList stops;
    for (int step = 0; step < 5; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        stops.append(focused == app->btn_play_pause ? QStringLiteral("play/pause")
                                                    : focused->accessibleName());
    }
    EXPECT_EQ(stops, QStringList({QStringLiteral("Play a.mp3"), QStringLiteral("Delete a.mp3"),
                                  QStringLiteral("Play b.mp3"), QStringLiteral("Delete b.mp3"),
                                  QStringLiteral("play/pause")}));
}

// The arrow keys and Page Up/Down move the volume by steps one hears.
TEST_F(KeysAndDrops, TheVolumeSliderMovesByAudibleStepsFromTheKeys) {
    QSlider* slider = app->vol_slider;
    slider->setFocus();
    ASSERT_TRUE(wait_until([slider] { return slider->hasFocus(); }));
    const auto fraction = [slider] { return double(slider->value()) / slider->maximum(); };
    const double start = fraction();
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_NEAR(fraction(), start + 0.05, 1e-9);
    QTest::keyClick(slider, Qt::Key_PageDown);
    EXPECT_NEAR(fraction(), start + 0.05 - 0.1, 1e-9);
}

}  // namespace
