// The "Browser cookies:" drop-down beside the keep box.
#include "shell/browser_cookies_box.h"

#include "platform/fs_path.h"
#include "shell/app.h"
#include "shell/home_folder.h"
#include "shell/ui_queue.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QLabel>

namespace corvalt {

namespace {

// Shows the browser profiles in a combo box and turns the selected row back into a profile. Row 0
// is "None" and row n stands for profiles_[n - 1], so the items and the vector must keep the same
// order. The app's create_cookies_choice builds the label and the box and ties the log note to the
// first choice. It has to run before browser_cookies(), which goes through the pointer it sets.
constexpr int kShownCharacters = 22;
constexpr int kListPadding = 16;

}  // namespace

BrowserCookiesBox::BrowserCookiesBox(std::vector<BrowserProfile> profiles, QWidget* parent)
    : QComboBox(parent), profiles_(std::move(profiles)) {
    addItem(QStringLiteral("None"));
    for (const BrowserProfile& profile : profiles_) {
        addItem(profile.label);
    }
    // A long profile label must not widen the column: the box keeps its width
    // and its list shows each label whole.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(kShownCharacters);
    // Measured once the items are in, because the width hint of column 0 comes from the labels
    // present at that moment.
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + kListPadding);
    // Connected after the items are added, so the move from -1 to 0 that the first addItem causes
    // is not seen here.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        setToolTip(index > 0 ? currentText() : QString());
        // The flag is used up even when no callback is set, so on_first_choice must be assigned
        // before the user can choose. Going back to "None" and choosing again does not repeat the
        // call.
        if (index > 0 && !chosen_before_) {
            chosen_before_ = true;
            if (on_first_choice) {
                on_first_choice();
            }
        }
    });
}

std::optional<BrowserProfile> BrowserCookiesBox::choice() const {
    const int index = currentIndex();
    // The index is -1 when nothing is selected. With two profiles, rows 1 and 2 give profiles_[0]
    // and profiles_[1]; anything outside that range gives none.
    if (index <= 0 || index > static_cast<int>(profiles_.size())) {
        return std::nullopt;
    }
    return profiles_[static_cast<std::size_t>(index - 1)];
}

QString browser_cookies_note() {
    return QStringLiteral(
        "Browser cookies: every yt-dlp of a run now signs in to YouTube as that browser's "
        "account. YouTube can limit an account that is used this way, so choose a browser only "
        "when YouTube asks you to sign in, and prefer one signed in to a secondary account.");
}

}  // namespace corvalt

void YouTubeDownloaderApp::create_cookies_choice(QWidget* row_panel, QBoxLayout* row) {
    auto* cookies_label = new QLabel(QStringLiteral("Browser cookies:"), row_panel);
    cookies_label->setObjectName(QStringLiteral("cookies_label"));
    const QString home = corvalt::user_home_folder();
    const QString config = corvalt::user_config_folder();
    // Without a home folder no search is made, and the box offers "None" alone.
    cookies_combobox = new corvalt::BrowserCookiesBox(
        home.isEmpty() ? std::vector<corvalt::BrowserProfile>()
                       : corvalt::find_browser_profiles(corvalt::platform::to_fs_path(home),
                                                        corvalt::platform::to_fs_path(config)),
        row_panel);
    cookies_combobox->setObjectName(QStringLiteral("cookies_combobox"));
    cookies_combobox->setAccessibleName(cookies_label->text());
    cookies_label->setBuddy(cookies_combobox);
    cookies_combobox->on_first_choice = [this] { log_message(corvalt::browser_cookies_note()); };
    row->addSpacing(20);
    row->addWidget(cookies_label);
    row->addSpacing(5);
    row->addWidget(cookies_combobox);
}

std::optional<corvalt::BrowserProfile> YouTubeDownloaderApp::browser_cookies() const {
    return cookies_combobox->choice();
}
