#pragma once

#include "loopback_feed.h"
#include "support/app_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_tree.h"

#include <QStringList>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace corvalt::test {

// The application with a loopback feed to download from and an empty save
// folder. Skips when the real tools are missing.
class DownloadWindowTest : public AppFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Shows the window with the save folder set; SetUp() does it unless the
    // test builds the application itself.
    void show_app();
    // Clicks the download button, as the user would.
    void click_download();
    // Types `address`, clicks the download button and waits for the run's end.
    void run_download(const QString& address);
    // Waits until the button is back in its start state after a run; a run of
    // several yt-dlp starts can take a minute on a busy machine.
    bool wait_for_end(int timeout_ms = 120000);
    QStringList log_lines() const;
    // Names of the entries directly in `folder`, hidden ones included.
    static std::set<std::string> names_in(const std::filesystem::path& folder);

    std::unique_ptr<LoopbackFeed> feed;
    TempTree save_root;
    // The system's temporary folder for the test, and so where a run keeps its
    // private folder: empty again after every run, and no process works there.
    TempTree temp_root;
    std::optional<ScopedEnv> temp_env;
    // The user's cache folder, where each run keeps its private staging.
    TempTree cache_root;
    std::optional<ScopedEnv> cache_env;
    // The run folders in the cache: none once every run has ended.
    std::set<std::string> run_folders() const;
};

// A yt-dlp extractor plugin of the tests, put where the children of a run find
// it (their configuration folder below `config_root`) for as long as it lives.
class YtdlpTestPlugin {
public:
    YtdlpTestPlugin(const std::filesystem::path& config_root, const std::filesystem::path& source);

private:
    ScopedEnv config_;
    ScopedEnv no_cache_;  // no byte code left beside the copy
};

}  // namespace corvalt::test
