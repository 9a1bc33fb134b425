#pragma once

#include "download_fixture.h"

#include <gtest/gtest.h>

#include <optional>

namespace corvalt::test {

// A real-run test that runs once with Debian's yt-dlp and once with a current
// one first on PATH.
class VersionedRunTest : public DownloadWindowTest,
                         public ::testing::WithParamInterface<YtdlpVersion> {
protected:
    void SetUp() override {
        if (const auto missing = use_ytdlp(GetParam(), path_)) {
            GTEST_SKIP() << missing->toStdString();
        }
        DownloadWindowTest::SetUp();
    }

private:
    std::optional<ScopedEnv> path_;
};

inline std::string version_name(const ::testing::TestParamInfo<YtdlpVersion>& version) {
    return version.param == YtdlpVersion::Debian ? "Debian" : "Current";
}

}  // namespace corvalt::test
