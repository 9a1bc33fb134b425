// Builds the main window's widgets and their layout.
#include "library/mp3_list_area.h"
#include "platform/fs_path.h"
#include "shell/app.h"
#include "shell/drop_target.h"
#include "shell/sized.h"
#include "shell/theme.h"
#include "shell/window_keys.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QUrl>
#include <algorithm>
#include <cmath>

using corvalt::Sized;

namespace {

// The slider's continuous range 0..1 in steps fine enough for a person's hand.
constexpr int kSliderSteps = 1000;
// The progress bar counts in whole steps, so 0.4567 is shown as step 457 of 1000.
constexpr int kProgressSteps = 1000;

struct Margin {
    int sides = 0;  // left and right alike
    int top = 0;
    int bottom = 0;
};

Margin margins(int sides, int top_and_bottom) {
    return {sides, top_and_bottom, top_and_bottom};
}

// How a packed widget sits across its own box: over the full width, centred between stretches, or
// at its own width on the left.
enum class Place { FillWidth, Centre, Left };

// Stacks or rows `widget` in `layout` with a margin of its own around it, the way
// a panel packs its children; `stretch` 1 makes it the one that takes spare room.
void add_with_margin(QBoxLayout* layout, QWidget* widget, Margin margin,
                     Place place = Place::FillWidth, int stretch = 0) {
    auto* box = new QVBoxLayout;
    box->setContentsMargins(margin.sides, margin.top, margin.sides, margin.bottom);
    box->setSpacing(0);
    switch (place) {
        case Place::FillWidth:
            box->addWidget(widget);
            break;
        case Place::Centre: {
            // Stretches on both sides rather than an alignment flag: an aligned item
            // loses its height-for-width, and a wrapped caption would be clipped.
            auto* row = new QHBoxLayout;
            row->addStretch(1);
            row->addWidget(widget);
            row->addStretch(1);
            box->addLayout(row);
            break;
        }
        case Place::Left:
            box->addWidget(widget, 0, Qt::AlignLeft);
            break;
    }
    layout->addLayout(box, stretch);
}

// The kind is stored as the dynamic property "panel", which style sheet selectors such as
// QFrame[panel] can match.
QFrame* make_panel(QWidget* parent, const char* kind = "true") {
    auto* frame = new QFrame(parent);
    frame->setProperty("panel", QString::fromLatin1(kind));
    frame->setAttribute(Qt::WA_StyledBackground, true);
    return frame;
}

// Installs the layout on the panel, which must not have one yet, since Qt refuses a second.
// Margins and spacing are cleared so that the distances given to pack are the only ones.
QVBoxLayout* stack_in(QWidget* panel) {
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QHBoxLayout* row_in(QWidget* panel) {
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// The fixed vertical policy keeps the button at its natural height when a column has height to
// spare; its width can still grow.
QPushButton* make_text_button(const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return button;
}

QLabel* make_caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Ties an entry to its bound text both ways.
void bind(QLineEdit* entry, corvalt::BoundValue<QString>& value) {
    // watch calls this at once, so the entry starts with the bound text. The comparison matters
    // while the user types: setText would move the cursor to the end after a change in the middle
    // of the text. Watchers cannot be removed, so the value must not be set once the entry is
    // gone.
    value.watch([entry](const QString& text) {
        if (entry->text() != text) {
            entry->setText(text);
        }
    });
    // The round trip ends by itself. Typing makes textChanged call set, the watcher finds the
    // entry already showing that text, and nothing more is sent. When the program sets the value,
    // setText raises textChanged, and set returns early because the value is equal. The value is
    // held by reference and must outlive the entry.
    QObject::connect(entry, &QLineEdit::textChanged, entry,
                     [&value](const QString& text) { value.set(text); });
}

}  // namespace

void YouTubeDownloaderApp::create_ui() {
    auto* central = new QWidget(root);
    root->setCentralWidget(central);
    auto* grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 0);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    // The two columns side by side, and below them the footer with the credit button.
    left_frame = make_panel(central);
    left_frame->setObjectName(QStringLiteral("left_frame"));
    right_frame = make_panel(central);
    right_frame->setObjectName(QStringLiteral("right_frame"));
    auto* footer_frame = make_panel(central);
    footer_frame->setObjectName(QStringLiteral("footer_frame"));
    auto add_to_grid = [grid](QWidget* widget, int row, int column, int columns, Margin margin) {
        auto* box = new QVBoxLayout;
        box->setContentsMargins(margin.sides, margin.top, margin.sides, margin.bottom);
        box->addWidget(widget);
        grid->addLayout(box, row, column, 1, columns);
    };
    add_to_grid(left_frame, 0, 0, 1, margins(5, 10));
    add_to_grid(right_frame, 0, 1, 1, margins(5, 10));
    add_to_grid(footer_frame, 1, 0, 2, margins(10, 10));
    auto* footer = stack_in(footer_frame);
    auto* credit_button = make_text_button(QStringLiteral("Developed by Varnoux"), footer_frame);
    credit_button->setObjectName(QStringLiteral("credit_button"));
    // Which build this is, for a bug report, without a line of its own in the layout.
    credit_button->setToolTip(QStringLiteral("Corvalt " CORVALT_VERSION));
    add_with_margin(footer, credit_button, margins(0, 0));
    QObject::connect(credit_button, &QPushButton::clicked, credit_button,
                     [this] { open_credit_links(); });

    // The left column: the channel address, the save folder, the progress bar,
    // the log, the keep-video box beside the browser cookies, and the download
    // button, top to bottom.
    auto* left = stack_in(left_frame);
    auto* url_label = new QLabel(QStringLiteral("YouTube Channel URL:"), left_frame);
    url_label->setObjectName(QStringLiteral("url_label"));
    add_with_margin(left, url_label, margins(10, 10));
    auto* url_entry = new Sized<QLineEdit>(left_frame);
    url_entry->setObjectName(QStringLiteral("url_entry"));
    url_entry->ask_for(500);
    url_entry->setAccessibleName(url_label->text());
    url_label->setBuddy(url_entry);
    bind(url_entry, channel_url);
    // Enter starts a run as the button does, but never stops one.
    QObject::connect(url_entry, &QLineEdit::returnPressed, url_entry, [this] {
        if (!download_running()) {
            start_download();
        }
    });
    corvalt::take_drops(url_entry, corvalt::dropped_address,
                        [this](const QString& address) { channel_url.set(address); });
    add_with_margin(left, url_entry, margins(10, 0));

    auto* path_label = new QLabel(QStringLiteral("Save Path:"), left_frame);
    path_label->setObjectName(QStringLiteral("path_label"));
    add_with_margin(left, path_label, margins(10, 10));
    auto* path_frame = make_panel(left_frame, "transparent");
    path_frame->setObjectName(QStringLiteral("path_frame"));
    auto* path_row = row_in(path_frame);
    auto* path_entry = new Sized<QLineEdit>(path_frame);
    path_entry->setObjectName(QStringLiteral("path_entry"));
    path_entry->ask_for(400);
    path_entry->setAccessibleName(path_label->text());
    path_label->setBuddy(path_entry);
    bind(path_entry, save_path);
    corvalt::take_drops(path_entry, corvalt::dropped_folder,
                        [this](const QString& folder) { save_path.set(folder); });
    add_with_margin(path_row, path_entry, margins(5, 0), Place::FillWidth, 1);
    auto* browse_button = new QPushButton(QStringLiteral("Browse"), path_frame);
    browse_button->setObjectName(QStringLiteral("browse_button"));
    add_with_margin(path_row, browse_button, margins(5, 0));
    QObject::connect(browse_button, &QPushButton::clicked, browse_button,
                     [this] { browse_path(); });
    add_with_margin(left, path_frame, margins(10, 0));

    auto* bar = new Sized<QProgressBar>(left_frame);
    bar->setObjectName(QStringLiteral("progress_bar"));
    bar->ask_for(500);
    bar->setRange(0, kProgressSteps);
    bar->setTextVisible(false);
    bar->setAccessibleName(QStringLiteral("Progress"));
    progress_bar = bar;
    progress.watch([bar](double value) {
        // The value itself is not clamped; the bar can only show 0 to full.
        const double shown = std::clamp(value, 0.0, 1.0);
        bar->setValue(static_cast<int>(std::lround(shown * kProgressSteps)));
    });
    add_with_margin(left, progress_bar, margins(10, 20));

    auto* log_label = new QLabel(QStringLiteral("Process Log:"), left_frame);
    log_label->setObjectName(QStringLiteral("log_label"));
    add_with_margin(left, log_label, Margin{10, 5, 5});
    auto* log = new Sized<QPlainTextEdit>(left_frame);
    log->setObjectName(QStringLiteral("log_text"));
    log->ask_for(500, 200);
    log->setReadOnly(true);
    log->setAccessibleName(log_label->text());
    log_label->setBuddy(log);
    log_text = log;
    add_with_margin(left, log_text, margins(10, 10), Place::FillWidth, 1);

    // The keep box shares its row with the choice of browser cookies.
    auto* keep_frame = make_panel(left_frame, "transparent");
    keep_frame->setObjectName(QStringLiteral("keep_frame"));
    auto* keep_row = row_in(keep_frame);
    keep_mp4_checkbox = new QCheckBox(QStringLiteral("Keep MP4 (Video file)"), keep_frame);
    keep_mp4_checkbox->setObjectName(QStringLiteral("keep_mp4_checkbox"));
    keep_mp4.watch([box = keep_mp4_checkbox](bool on) {
        if (box->isChecked() != on) {
            box->setChecked(on);
        }
    });
    QObject::connect(keep_mp4_checkbox, &QCheckBox::toggled, keep_mp4_checkbox,
                     [this](bool on) { keep_mp4.set(on); });
    keep_row->addWidget(keep_mp4_checkbox);
    create_cookies_choice(keep_frame, keep_row);
    keep_row->addStretch(1);
    add_with_margin(left, keep_frame, margins(10, 10));

    download_button = make_text_button(QStringLiteral("Start download MP3"), left_frame);
    download_button->setObjectName(QStringLiteral("download_button"));
    QObject::connect(download_button, &QPushButton::clicked, download_button,
                     [this] { start_download(); });
    add_with_margin(left, download_button, margins(10, 20));

    // The right column: the list's title and buttons above the MP3 list area.
    auto* right = stack_in(right_frame);
    auto* mp3_label = new QLabel(QStringLiteral("Downloaded MP3s"), right_frame);
    mp3_label->setObjectName(QStringLiteral("mp3_label"));
    mp3_label->setAlignment(Qt::AlignCenter);
    add_with_margin(right, mp3_label, margins(10, 10));
    auto* reload_button = make_text_button(QStringLiteral("Reload List"), right_frame);
    reload_button->setObjectName(QStringLiteral("reload_button"));
    QObject::connect(reload_button, &QPushButton::clicked, reload_button,
                     [this] { reload_mp3_list(); });
    add_with_margin(right, reload_button, margins(10, 5));
    auto* browse_mp3_button = make_text_button(QStringLiteral("Browse MP3 Folder"), right_frame);
    browse_mp3_button->setObjectName(QStringLiteral("browse_mp3_button"));
    QObject::connect(browse_mp3_button, &QPushButton::clicked, browse_mp3_button,
                     [this] { browse_mp3_folder(); });
    add_with_margin(right, browse_mp3_button, margins(10, 5));
    thumbnail_button = make_text_button(QStringLiteral("Set Thumbnail for All MP3s"), right_frame);
    thumbnail_button->setObjectName(QStringLiteral("thumbnail_button"));
    QObject::connect(thumbnail_button, &QPushButton::clicked, thumbnail_button,
                     [this] { set_thumbnails(); });
    add_with_margin(right, thumbnail_button, margins(10, 10));

    mp3_scroll_frame = new corvalt::Mp3ListArea(QStringLiteral("MP3 List"), right_frame);
    mp3_scroll_frame->setObjectName(QStringLiteral("mp3_scroll_frame"));
    mp3_scroll_frame->ask_for_width(500);
    mp3_scroll_frame->on_play = [this](const Path& file) { play_mp3(file); };
    mp3_scroll_frame->on_delete = [this](const Path& file) { delete_mp3(file); };
    mp3_scroll_frame->tab_after(thumbnail_button);
    corvalt::take_drops(mp3_scroll_frame, corvalt::dropped_folder, [this](const QString& folder) {
        open_mp3_folder(corvalt::platform::to_fs_path(folder));
    });
    add_with_margin(right, mp3_scroll_frame, margins(10, 10), Place::FillWidth, 1);

    create_player_ui();
    show_mp3_list();

    // The footer is built first but read last: Tab goes through the columns
    // first, and typing starts in the channel address.
    QWidget::setTabOrder(vol_slider, credit_button);
    url_entry->setFocus();
    corvalt::add_window_keys(root, [this] { toggle_play_pause(); });
}

void YouTubeDownloaderApp::create_player_ui() {
    // The player, pinned below the list area, which takes the spare height above it.
    player_frame = make_panel(right_frame);
    player_frame->setObjectName(QStringLiteral("player_frame"));
    player_frame->setStyleSheet(QStringLiteral("QFrame[panel] { background-color: %1; }")
                                    .arg(QLatin1String(corvalt::theme::kPanelColour)));
    player_frame->setFixedHeight(150);
    add_with_margin(static_cast<QBoxLayout*>(right_frame->layout()), player_frame, margins(10, 10));
    auto* player = stack_in(player_frame);

    now_playing_label = make_caption(QStringLiteral("Not Playing"), player_frame);
    now_playing_label->setObjectName(QStringLiteral("now_playing_label"));
    QFont caption_font(QStringLiteral("Arial"));
    caption_font.setPixelSize(14);
    caption_font.setBold(true);
    now_playing_label->setFont(caption_font);
    now_playing_label->setWordWrap(true);
    now_playing_label->setMaximumWidth(450);
    add_with_margin(player, now_playing_label, Margin{10, 15, 5}, Place::Centre);

    auto* controls_frame = make_panel(player_frame, "transparent");
    controls_frame->setObjectName(QStringLiteral("controls_frame"));
    auto* controls = row_in(controls_frame);
    btn_play_pause = new QPushButton(QStringLiteral("\u25B6"), controls_frame);
    btn_play_pause->setObjectName(QStringLiteral("btn_play_pause"));
    QFont glyph_font(QStringLiteral("Arial"));
    glyph_font.setPixelSize(20);
    btn_play_pause->setFont(glyph_font);
    btn_play_pause->setFixedSize(60, 40);
    btn_play_pause->setAccessibleName(QStringLiteral("Play/Pause"));
    QObject::connect(btn_play_pause, &QPushButton::clicked, btn_play_pause,
                     [this] { toggle_play_pause(); });
    add_with_margin(controls, btn_play_pause, margins(10, 0));
    btn_stop_player = new QPushButton(QStringLiteral("\u25A0"), controls_frame);
    btn_stop_player->setObjectName(QStringLiteral("btn_stop_player"));
    btn_stop_player->setFixedWidth(40);
    btn_stop_player->setAccessibleName(QStringLiteral("Stop"));
    corvalt::theme::set_button_colour(btn_stop_player, QStringLiteral("#d63031"));
    QObject::connect(btn_stop_player, &QPushButton::clicked, btn_stop_player,
                     [this] { stop_mp3(); });
    add_with_margin(controls, btn_stop_player, margins(10, 0));
    add_with_margin(player, controls_frame, margins(0, 10), Place::Centre);

    auto* vol_frame = make_panel(player_frame, "transparent");
    vol_frame->setObjectName(QStringLiteral("vol_frame"));
    auto* vol_row = row_in(vol_frame);
    auto* vol_label = new QLabel(QStringLiteral("Vol"), vol_frame);
    add_with_margin(vol_row, vol_label, margins(5, 0));
    vol_slider = new QSlider(Qt::Horizontal, vol_frame);
    vol_slider->setObjectName(QStringLiteral("vol_slider"));
    vol_slider->setRange(0, kSliderSteps);
    // Steps an ear tells apart, for the arrow keys, Page Up/Down and the wheel.
    vol_slider->setSingleStep(kSliderSteps / 20);
    vol_slider->setPageStep(kSliderSteps / 10);
    vol_slider->setFixedWidth(150);
    vol_slider->setAccessibleName(QStringLiteral("Volume"));
    // Set before it is wired: the start position is shown, not applied.
    vol_slider->setValue(kSliderSteps * 7 / 10);
    QObject::connect(vol_slider, &QSlider::valueChanged, vol_slider, [this](int position) {
        set_volume(static_cast<double>(position) / kSliderSteps);
    });
    add_with_margin(vol_row, vol_slider, margins(5, 0));
    add_with_margin(player, vol_frame, margins(0, 5), Place::Centre);
    player->addStretch(1);
}

void YouTubeDownloaderApp::open_credit_links() {
    // CORVALT_CONTACT_URL has to expand to a string literal, because QStringLiteral accepts
    // nothing else.
    platform_.browser->open_url(QUrl(QStringLiteral(CORVALT_CONTACT_URL)));
}

void YouTubeDownloaderApp::browse_path() {
    // An empty result leaves the save path as it was. A chosen folder goes through set, so the
    // watcher from bind shows it in the path entry without further work here.
    if (auto chosen = platform_.dialogs->choose_folder(root, save_path.get())) {
        save_path.set(*chosen);
    }
}
