// Tags every MP3 file below a folder with one image, through the same walk and
// the same per-file write as the window's button, without the window.
//
//   coverart_runner [--no-flush] FOLDER IMAGE
//
// --no-flush skips flushing each new file to disk before the rename, to measure
// what the flush costs. Exit status: 0 all files tagged, 1 some failed, 2 the
// image or the arguments were unusable.
#include "coverart/cover_image.h"
#include "coverart/cover_scan.h"
#include "coverart/tagging_job.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    corvalt::id3v2::SaveOptions options;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--no-flush") == 0) {
        options.flush_to_disk = false;
        first = 2;
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: %s [--no-flush] FOLDER IMAGE\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[first];
    const std::filesystem::path image = argv[first + 1];

    corvalt::coverart::CoverImage cover;
    try {
        cover = corvalt::coverart::load_cover_image(image);
    } catch (const corvalt::coverart::ImageError& error) {
        std::fprintf(stderr, "Could not read the image: %s\n", error.what());
        return 2;
    }
    const auto files = corvalt::coverart::collect_mp3_files(folder);
    const auto report = corvalt::coverart::run_tagging_job(
        files, cover,
        {nullptr, [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); }},
        options);
    std::fprintf(stderr, "%d of %d files tagged\n", report.done(), report.total);
    return report.failed == 0 ? 0 : 1;
}
