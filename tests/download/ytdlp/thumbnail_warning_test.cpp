// The download child's word on a picture it could not fetch, in both yt-dlp
// versions' own lines, and the entry it belongs to.
#include "download/ytdlp/thumbnail_warning.h"
#include "download/ytdlp/entry_attribution.h"
#include "support/qt_printers.h"
#include "support/text.h"

#include <gtest/gtest.h>

namespace {

using corvalt::test::q;

TEST(ThumbnailTrouble, ReadsBothVersionsLinesAndNothingElse) {
    const struct {
        const char* line;
        std::optional<QString> trouble;
    } cases[] = {
        // 2023.03.04
        {"WARNING: Unable to download video thumbnail 0: HTTP Error 404: File not found",
         q("HTTP 404")},
        {"WARNING: Unable to download video thumbnail 0: <urlopen error [Errno 111] Connection "
         "refused>",
         q("[Errno 111] Connection refused")},
        // 2026.08.19 (a 404 only where the child is not quiet)
        {"WARNING: Unable to download video thumbnail 0: [Errno 111] Connection refused",
         q("[Errno 111] Connection refused")},
        {"WARNING: Unable to download video thumbnail maxresdefault: HTTP Error 403: Forbidden",
         q("HTTP 403")},
        {"[info] Video Thumbnail 0 does not exist", q("HTTP 404")},
        // Not about a video's picture.
        {"WARNING: [generic] Falling back on generic information extractor", std::nullopt},
        {"WARNING: Unable to download playlist thumbnail 0: HTTP Error 404: Not Found",
         std::nullopt},
        {"[info] Writing video thumbnail 0 to: entry-0.picture.jpg", std::nullopt},
        {"ERROR: [generic] None: Unable to download webpage: HTTP Error 404: File not found",
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(corvalt::thumbnail_trouble(q(c.line)), c.trouble) << c.line;
    }
}

// The picture is fetched before the entry's start is told: the warning after
// one entry's file is the next one's.
TEST(ThumbnailTrouble, GoesToTheEntryWhosePictureWasFetched) {
    corvalt::EntryAttribution attribution(
        {{q("http://a/1.ogg"), std::nullopt}, {q("http://a/2.ogg"), std::nullopt}}, true);
    std::vector<corvalt::EntryAttribution::Closed> closed;
    for (const char* line : {
             R"(corvalt-entry "1" "http://a/1.ogg")",
             R"(corvalt-file "1" {"filepath": "/s/entry-0.ogg"})",
             "WARNING: Unable to download video thumbnail 0: HTTP Error 404: File not found",
             R"(corvalt-entry "2" "http://a/2.ogg")",
             R"(corvalt-file "2" {"filepath": "/s/entry-1.ogg"})",
         }) {
        const auto step = attribution.take(corvalt::parse_output_record(QByteArray(line)));
        closed.insert(closed.end(), step.closed.begin(), step.closed.end());
    }
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[0].picture_trouble, std::nullopt);
    EXPECT_EQ(closed[1].picture_trouble, q("HTTP 404"));
}

}  // namespace
