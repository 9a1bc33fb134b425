// The run's own folder in the user's cache: private, gone with the run, and
// clearing what killed runs left; and where that cache is.
#include "download/run/run_staging.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

using corvalt::test::TempTree;
namespace fs = std::filesystem;

TEST(RunStaging, APrivateFolderOfItsOwnThatGoesWithItAndClearsWhatKilledRunsLeft) {
    TempTree cache;
    QString error;
    const fs::path runs = cache.root() / "corvalt/runs";
    // A killed run's folder, with a link out of it, and what the link leads to.
    const fs::path outside = cache.file("outside/keep.txt", "keep");
    cache.file("corvalt/runs/run-killed/entry-0.mp3.part", "half");
    fs::create_symlink(cache.root() / "outside", runs / "run-killed/link");

    auto first = corvalt::RunStaging::create(cache.root(), &error);
    ASSERT_TRUE(first) << error.toStdString();
    EXPECT_FALSE(fs::exists(runs / "run-killed"));
    EXPECT_EQ(fs::file_size(outside), 4u);
    EXPECT_EQ(first->path().parent_path(), runs);
    EXPECT_EQ(fs::status(first->path()).permissions(), fs::perms::owner_all);
    // Another run beside it leaves it be.
    auto second = corvalt::RunStaging::create(cache.root(), &error);
    ASSERT_TRUE(second) << error.toStdString();
    EXPECT_TRUE(fs::is_directory(first->path()));
    EXPECT_NE(first->path(), second->path());
    std::ofstream(first->path() / "entry-0.mp3") << "a run's file";
    const fs::path gone = first->path();
    first.reset();
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::is_directory(second->path()));
}

TEST(RunStaging, RefusesACacheThatOthersCanChangeOrThatLeadsElsewhere) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& cache)> prepare;
        const char* error_part;
    };
    const Case cases[] = {
        {"writable by all", [](const fs::path& cache) { fs::permissions(cache, fs::perms::all); },
         "can be changed by other users"},
        {"a link for the runs folder",
         [](const fs::path& cache) {
             fs::create_directories(cache / "elsewhere");
             fs::create_directories(cache / "corvalt");
             fs::create_directory_symlink(cache / "elsewhere", cache / "corvalt/runs");
         },
         "is not a real folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree cache;
        c.prepare(cache.root());
        QString error;
        EXPECT_FALSE(corvalt::RunStaging::create(cache.root(), &error));
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.error_part))) << error.toStdString();
    }
    QString error;
    EXPECT_FALSE(corvalt::RunStaging::create(fs::path(), &error));
    EXPECT_EQ(corvalt::user_cache_folder("/x/cache", "/home/a"), fs::path("/x/cache"));
    EXPECT_EQ(corvalt::user_cache_folder("relative", "/home/a"), fs::path("/home/a/.cache"));
    EXPECT_EQ(corvalt::user_cache_folder(nullptr, nullptr), fs::path());
}

}  // namespace
