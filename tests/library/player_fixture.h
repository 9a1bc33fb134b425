#pragma once

#include "player_disk_output.h"
#include "support/app_fixture.h"
#include "support/temp_tree.h"

#include <QString>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>

namespace corvalt::test {

// What the player panel and its two fields show.
struct PlayerPanel {
    std::optional<std::filesystem::path> playing_file;
    bool paused = false;
    QString caption;
    QString glyph;
    bool operator==(const PlayerPanel&) const = default;
};
void PrintTo(const PlayerPanel& panel, std::ostream* os);

// The application with SDL on its disk audio driver, writing to a file of its
// own per test, and short MP3 files that FFmpeg made for the test run:
//   tone:    a low tone for 0.8 s, then a high one for 1.6 s, so that what is
//            heard tells the start of the file from a later point;
//   short:   a low tone for 0.5 s, for a file that plays to its end;
//   silence: 1 s of silence, for contrast;
//   quiet_tone: the low tone at a tenth of full scale for 2.4 s, for gains that
//            raise it without reaching full scale.
class PlayerFixture : public AppFixture {
protected:
    PlayerFixture() { build_in_setup = false; }

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // The SDL audio driver the application opens; tests of a missing output
    // name one that does not exist.
    std::string audio_driver = "disk";

    static std::filesystem::path tone;
    static std::filesystem::path short_tone;
    static std::filesystem::path silence;
    static std::filesystem::path quiet_tone;

    // A copy of the tone file under `name` (bytes, need not be UTF-8).
    std::filesystem::path tone_named(const std::string& name) const;

    using Panel = PlayerPanel;
    Panel panel() const;
    // The panel while `file` is held.
    static Panel holding(const std::filesystem::path& file, bool paused);
    static Panel idle();

    bool music_plays() const { return app->platform().music->is_playing(); }
    // Waits (bounded) until the file that plays has ended by itself.
    bool wait_for_end() const;
    // Moves the volume slider, as the user would, to `fraction` of its range.
    void move_slider(double fraction);

    TempTree temp;
    std::unique_ptr<DiskOutput> out;
};

}  // namespace corvalt::test
