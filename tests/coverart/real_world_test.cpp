// The tagger on the test files of well-known tag libraries: real-world quirks
// of every kind, from ../shared/tag-library-mp3s beside the project (never
// copied into it).
#include "coverart/cover_image.h"
#include "coverart/mp3_fixture.h"
#include "coverart/tagging_job.h"
#include "id3/other_readers.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace corvalt::test;

const fs::path kFolder = fs::path(CORVALT_SHARED_DIR) / "tag-library-mp3s";

// What may keep a file from being tagged: it is cut short, holds no MPEG audio
// (a bare tag, another format), or its tag is damaged.
const char* const kRefusals[] = {
    "the ID3v2 tag is longer than the file",
    "no MP3 audio found",
    "its ID3v2 tag is damaged: ",
};

// Files that other careful taggers tag, for each quirk they show.
const std::set<std::string> kMustBeTagged = {
    "Borewit_music-metadata__test_samples_issue_56.mp3",            // empty PRIV
    "Borewit_music-metadata__test_samples_issue-100.mp3",           // POPM without a counter
    "mpatric_mp3agic__src_test_resources_v23tagwithwmprating.mp3",  // the same
    "quodlibet_mutagen__tests_data_id3v22-test.mp3",                // ID3v2.2
    "taglib_taglib__tests_data_id3v22-tda.mp3",
    "beetbox_beets__test_rsrc_min.mp3",
    "mpatric_mp3agic__src_test_resources_obsolete.mp3",
    "taglib_taglib__tests_data_garbage.mp3",          // junk before the audio
    "taglib_taglib__tests_data_duplicate_id3v2.mp3",  // two tags back to back
    "Serial-ATA_lofty-rs__lofty_tests_files_assets_issue_87_duplicate_id3v2.mp3",
    "Borewit_music-metadata__test_samples_mp3_issue-471.mp3",  // frames of size 0
    "Borewit_music-metadata__test_samples_mp3_issue-691.mp3",
    "Borewit_music-metadata__test_samples_mp3_issue-795.mp3",       // ID3v2.2 names in ID3v2.3
    "Borewit_music-metadata__test_samples_mp3_issue-406-geob.mp3",  // RVAD
    "Borewit_music-metadata__test_samples_mp3_issue-381.mp3",       // frames TagLib stops at
    "quodlibet_mutagen__tests_data_bad-POPM-frame.mp3",
    "tinytag_tinytag__tinytag_tests_samples_empty_frame.mp3",  // junk after the padding began
    "Borewit_music-metadata__test_samples_mp3_Solace.mp3",     // dates in UTF-16
    "tinytag_tinytag__tinytag_tests_samples_mpeg1_44khz.mp3",  // a single MPEG frame
};

std::string picture() {
    std::string bytes(4000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 37 % 253);
    }
    return bytes;
}

// Why a tagged file is not tagged as it should be, if it is not: the tests'
// own reader finds every frame's content as before and the new cover once,
// and every byte after the old tag unchanged.
std::optional<std::string> fault_in(const std::string& before, const std::string& after,
                                    const std::string& cover) {
    const auto old_tag = before.compare(0, 3, "ID3") == 0
                             ? parse_id3v2(before, false)
                             : std::optional(RawTag{0, 0, 0, 0, {}, before});
    const auto new_tag = parse_id3v2(after);
    if (!old_tag || !new_tag || new_tag->version != 4) {
        return std::string(old_tag ? "the new tag is no plain ID3v2.4 tag"
                                   : "the tests' reader cannot read the old tag");
    }
    if (new_tag->rest != old_tag->rest) {
        return std::string("the bytes after the tag changed");
    }
    if (const auto lost = frame_not_kept(*old_tag, *new_tag, "Cover")) {
        return "not kept: " + *lost;
    }
    const auto pictures = pictures_of(*new_tag);
    const auto covers = std::count_if(pictures.begin(), pictures.end(), [&](const RawPicture& p) {
        return p.description == "Cover" && p.data == cover;
    });
    return covers == 1 ? std::nullopt : std::optional<std::string>("not one new cover");
}

TEST(RealWorldFiles, AreTaggedKeepingEveryFrameOrLeftAsTheyWereWithAReason) {
    if (!fs::is_directory(kFolder)) {
        GTEST_SKIP() << kFolder << " is missing: the shared test files are not beside the project";
    }
    TempTree tree;
    const std::string cover = picture();
    const auto image = corvalt::coverart::load_cover_image(tree.file("cover.jpg", cover));
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kFolder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name != "README.md" && name != "SOURCES.txt") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());

    int tagged = 0;
    std::map<std::string, std::vector<std::string>> refused;
    std::vector<std::pair<fs::path, fs::path>> tagged_pairs;  // the file and its tagged copy
    for (const fs::path& source : files) {
        const std::string name = source.filename().string();
        SCOPED_TRACE(name);
        const fs::path copy = tree.root() / "work" / name;
        const std::string before = read_bytes(source);
        write_bytes(copy, before);

        const auto reason = corvalt::coverart::tag_file(copy, image);

        const std::string after = read_bytes(copy);
        if (reason) {
            EXPECT_TRUE(after == before) << "refused but changed";
            const bool allowed =
                std::any_of(std::begin(kRefusals), std::end(kRefusals),
                            [&](const char* r) { return reason->rfind(r, 0) == 0; });
            EXPECT_TRUE(allowed) << "refused for a reason that need not keep it: " << *reason;
            EXPECT_EQ(kMustBeTagged.count(name), 0u) << "refused: " << *reason;
            refused[*reason].push_back(name);
        } else {
            ++tagged;
            EXPECT_EQ(fault_in(before, after, cover), std::nullopt);
            // Players built on TagLib, which stops at a frame it finds odd, show it.
            EXPECT_EQ(taglib_picture(copy, "Cover"), cover) << "TagLib does not find the cover";
            // A second job finds its cover there and writes nothing.
            EXPECT_EQ(corvalt::coverart::tag_file(copy, image), std::nullopt);
            EXPECT_TRUE(read_bytes(copy) == after) << "a second job rewrote the file";
            tagged_pairs.emplace_back(source, copy);
            continue;
        }
        fs::remove(copy);
    }
    // mutagen reads ID3v2.3 by its rules and ID3v2.4 by its own: every frame
    // it showed before shows the same now, a text as one value where it was one.
    std::vector<fs::path> asked;
    for (const auto& [source, copy] : tagged_pairs) {
        asked.push_back(source);
        asked.push_back(copy);
    }
    const auto views = mutagen_frames(asked);
    ASSERT_TRUE(views) << "mutagen could not be asked (Debian's python3-mutagen)";
    for (const auto& [source, copy] : tagged_pairs) {
        SCOPED_TRACE(source.filename().string());
        MutagenView old_view = views->at(source);
        MutagenView new_view = views->at(copy);
        EXPECT_NE(new_view["APIC:Cover"].find(sha1_hex(cover)), std::string::npos)
            << "mutagen does not find the cover";
        if (old_view.count("error") == 0) {
            old_view.erase("APIC:Cover");
            new_view.erase("APIC:Cover");
            // mutagen makes ID3v2.4's dates of an ID3v2.3 tag itself and drops
            // those it cannot parse (a year of junk, two years in one TORY);
            // the frames the file holds, renamed, then show what they hold.
            for (const char* date : {"TDRC", "TDOR"}) {
                if (old_view[date].empty()) {
                    old_view.erase(date);
                    new_view.erase(date);
                }
            }
            EXPECT_EQ(new_view, old_view);
        }
    }
    size_t refused_count = 0;
    for (const auto& [reason, names] : refused) {
        refused_count += names.size();
    }
    std::printf("%zu files: %d tagged, %zu refused\n", files.size(), tagged, refused_count);
    for (const auto& [reason, names] : refused) {
        std::printf("  %3zu  %s\n", names.size(), reason.c_str());
        for (size_t i = 0; names.size() <= 3 && i < names.size(); ++i) {
            std::printf("         %s\n", names[i].c_str());
        }
    }
}

}  // namespace
