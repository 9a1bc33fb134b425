// Times the run's planning (which listed entries to download, and under which
// names) on synthetic listings and folders, without a server:
//   corvalt_plan_runner COUNT...
// For each COUNT it prints the CPU seconds of a re-run whose COUNT entries are
// all in the folder, and of a first run of COUNT entries into an empty folder,
// both with names compared as a case-blind, normalising file system does.
#include "download/plan/entry_plan.h"
#include "platform/name_comparison.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using corvalt::EntryRecord;
using corvalt::FolderFile;
using corvalt::VideoTag;

QString id_of(int index) {
    return QStringLiteral("v%1").arg(index, 10, 36, QLatin1Char('0'));
}

QString title_of(int index) {
    // Accents and mixed case, so that the keys do real work.
    return QStringLiteral("Épisode %1 — Ça Va").arg(index);
}

std::vector<EntryRecord> listing_of(int count) {
    std::vector<EntryRecord> entries;
    entries.reserve(count);
    for (int index = 0; index < count; ++index) {
        const QString id = id_of(index);
        entries.push_back({QStringLiteral("https://www.example.com/watch?v=") + id, title_of(index),
                           id, QStringLiteral("Youtube")});
    }
    return entries;
}

// The folder that an earlier run of the same listing left.
std::vector<FolderFile> folder_of(const std::vector<EntryRecord>& entries) {
    std::vector<FolderFile> files;
    files.reserve(entries.size());
    for (const EntryRecord& entry : entries) {
        files.push_back({*entry.title + QStringLiteral(".mp3"),
                         VideoTag{*entry.title, QStringLiteral("Youtube"), *entry.id, *entry.url}});
    }
    return files;
}

double cpu_seconds_of_plan(const std::vector<EntryRecord>& entries,
                           const std::vector<FolderFile>& files, int expected_downloads) {
    corvalt::platform::NameComparison names;
    names.ignores_case = true;
    names.normalises = true;
    const std::clock_t start = std::clock();
    const corvalt::EntryPlan plan = corvalt::plan_entries(
        entries, files, [&names](const QString& name) { return names.key(name); });
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    if (static_cast<int>(plan.downloads.size()) != expected_downloads) {
        std::fprintf(stderr, "planned %zu downloads, not %d\n", plan.downloads.size(),
                     expected_downloads);
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: corvalt_plan_runner COUNT...\n");
        return 2;
    }
    std::printf("%10s  %18s  %18s\n", "entries", "re-run CPU (s)", "first run CPU (s)");
    for (int arg = 1; arg < argc; ++arg) {
        const int count = std::atoi(argv[arg]);
        const std::vector<EntryRecord> entries = listing_of(count);
        const std::vector<FolderFile> files = folder_of(entries);
        const double rerun = cpu_seconds_of_plan(entries, files, 0);
        const double first = cpu_seconds_of_plan(entries, {}, count);
        std::printf("%10d  %18.3f  %18.3f\n", count, rerun, first);
        std::fflush(stdout);
    }
    return 0;
}
