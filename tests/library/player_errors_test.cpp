// The player's box for files that cannot play, reached through the list's ▶
// buttons in the shown window: it names the file and says what is wrong with
// it, never in the decoder's words.
#include "library/mp3_list_area.h"
#include "player_fixture.h"

#include <QPushButton>
#include <QTest>
#include <fstream>

namespace corvalt::test {
namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// The tone file cut in its first frame of audio, just after its Info frame:
// the header promises the whole file, the decoder finds not one frame.
std::string cut_off(const fs::path& source) {
    const std::string bytes = bytes_of(source);
    const size_t info = std::min(bytes.find("Info"), bytes.find("Xing"));
    return info == std::string::npos ? std::string() : bytes.substr(0, info + 450);
}

struct BadFile {
    const char* name;
    const char* sentence;  // after "Could not play file:" and a line break
};

const BadFile kBadFiles[] = {
    {"Zeros.mp3", "Zeros.mp3 holds no MPEG audio that can be played"},
    {"Cut Off.mp3", "Cut Off.mp3 is cut off"},
    {"Notes.mp3", "Notes.mp3 holds no MPEG audio that can be played"},
    {"Gone.mp3", "Gone.mp3 is no longer there"},
    {"Empty.mp3", "Empty.mp3 is empty"},
};

class PlayerErrors : public PlayerFixture {
protected:
    QPushButton* play_button_of(const fs::path& file) {
        Mp3ListArea* area = app->mp3_scroll_frame;
        const auto& files = area->files();
        const auto at = std::find(files.begin(), files.end(), file.native());
        if (at == files.end()) {
            return nullptr;
        }
        QWidget* row = area->reveal_row(static_cast<std::size_t>(at - files.begin()));
        for (auto* button :
             row != nullptr ? row->findChildren<QPushButton*>() : QList<QPushButton*>()) {
            if (button->accessibleName().startsWith(QStringLiteral("Play "))) {
                return button;
            }
        }
        return nullptr;
    }
};

TEST_F(PlayerErrors, EachBoxNamesTheFileInTheProgramsWords) {
    const fs::path folder = temp.root() / "music";
    fs::create_directory(folder);
    write(folder / "Zeros.mp3", std::string(100000, '\0'));
    const std::string cut = cut_off(tone);
    ASSERT_FALSE(cut.empty()) << "the tone file has no Info frame to cut after";
    write(folder / "Cut Off.mp3", cut);
    write(folder / "Notes.mp3", "These are notes, not audio.\n");
    fs::copy_file(tone, folder / "Gone.mp3");
    write(folder / "Empty.mp3", "");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    dialogs->answers.push_back(QString::fromStdString(folder.native()));
    app->browse_mp3_folder();
    ASSERT_EQ(app->mp3_scroll_frame->files().size(), std::size(kBadFiles));

    for (const BadFile& bad : kBadFiles) {
        SCOPED_TRACE(bad.name);
        QPushButton* play = play_button_of(folder / bad.name);
        ASSERT_NE(play, nullptr);
        if (std::string(bad.name) == "Gone.mp3") {
            fs::remove(folder / bad.name);  // after the list was shown, before its ▶
        }
        dialogs->boxes.clear();

        QTest::mouseClick(play, Qt::LeftButton);

        ASSERT_EQ(dialogs->boxes.size(), 1u);
        EXPECT_EQ(dialogs->boxes[0].title, QStringLiteral("Playback Error"));
        EXPECT_EQ(dialogs->boxes[0].text,
                  QStringLiteral("Could not play file:\n") + QString::fromUtf8(bad.sentence));
        EXPECT_EQ(panel(), idle());
    }
}

}  // namespace
}  // namespace corvalt::test
