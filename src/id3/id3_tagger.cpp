// Writes the front-cover picture into one MP3's tag and checks the result.
#include "id3/id3_tagger.h"

#include "id3/file_rewrite.h"
#include "id3/id3v2_convert.h"
#include "id3/id3v2_writer.h"
#include "id3/mpeg_probe.h"
#include "platform/mpeg_audio.h"
#include "platform/regular_file.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstring>
#include <optional>

namespace corvalt::id3v2 {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw TagError(what);
}

bool has_description(const id3v2::Frame& frame, const std::string& description) {
    const auto picture = id3v2::picture_of(frame);
    return picture && picture->description == description;
}

bool is_exactly(const id3v2::Frame& frame, const PictureFrame& picture) {
    const auto held = id3v2::picture_of(frame);
    return held && held->mime_type == picture.mime_type && held->type == picture.picture_type &&
           held->description == picture.description &&
           held->data.size() == static_cast<size_t>(picture.data.size()) &&
           std::memcmp(held->data.data(), picture.data.constData(), held->data.size()) == 0;
}

// Whether the tag already holds `picture` as its one picture under its
// description, and first, where every reader finds it: a cover that an earlier
// job put last is moved to the front once.
bool holds_only(const id3v2::Tag& tag, const PictureFrame& picture) {
    const id3v2::Frame* same = nullptr;
    for (const id3v2::Frame& frame : tag.frames) {
        if (frame.id == "APIC" && frame.encrypted) {
            return false;  // it may be one more under this description
        }
        if (frame.id == "APIC" && has_description(frame, picture.description)) {
            if (same != nullptr) {
                return false;
            }
            same = &frame;
        }
    }
    return same != nullptr && same == &tag.frames.front() && is_exactly(*same, picture);
}

// The room the old tag leaves is kept where the new frames fit into it, so the
// audio stays where it was; past a megabyte of room that would be wasted.
long long frames_size(const std::vector<id3v2::Frame>& frames) {
    long long size = 0;
    for (const id3v2::Frame& frame : frames) {
        size += 10 + (frame.group >= 0 ? 1 : 0) + static_cast<long long>(frame.data.size());
    }
    return size;
}

long long padding_for(const std::vector<id3v2::Frame>& frames, long long old_room) {
    constexpr long long kPadding = 1024;
    constexpr long long kMostKeptRoom = 1 << 20;
    const long long left = old_room - frames_size(frames);
    return left > 0 && left <= kMostKeptRoom ? left : kPadding;
}

// The new tag as the program's reader sees it must hold exactly the frames it
// was made of, content byte for byte. It is read in place, without a copy.
void check_read_back(const std::string& rendered, const std::vector<id3v2::Frame>& frames) {
    std::vector<id3v2::FrameView> written;
    try {
        written = id3v2::plain_frames(rendered);
    } catch (const TagError& error) {
        fail(std::string("the new tag cannot be read back (") + error.what() + ")");
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        const id3v2::FrameView* got = i < written.size() ? &written[i] : nullptr;
        if (got == nullptr || got->id != frames[i].id || got->flags != frames[i].flags ||
            got->group != frames[i].group || got->data != frames[i].data) {
            fail("the new tag does not read back as written: its " + frames[i].id +
                 " frame differs");
        }
    }
    if (written.size() != frames.size()) {
        fail("the new tag does not read back as written: it holds more frames");
    }
}

}  // namespace

struct Id3File::Impl {
    fs::path target;  // the regular file that is replaced, symbolic links followed
    platform::Fd fd;  // the old file, read-only; its bytes are the source of the new one
    struct stat info {};
    // The first byte after the old tag: from here on all is kept, junk before the
    // audio and further tags behind this one included.
    long long audio_offset = 0;
    std::optional<PictureFrame> added;
};

Id3File::Id3File(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Id3File::~Id3File() = default;

std::unique_ptr<Id3File> Id3File::open(const fs::path& path) {
    auto impl = std::make_unique<Impl>();
    std::error_code error;
    impl->target = fs::canonical(path, error);
    if (error) {
        fail("could not open the file: " + error.message());
    }
    int failure = 0;
    impl->fd.reset(platform::open_regular_file(impl->target, impl->info, failure));
    if (impl->fd.get() < 0) {
        fail(failure != 0 ? "could not open the file: " + std::string(std::strerror(failure))
                          : "not a regular file");
    }
    const id3v2::Extent extent = id3v2::tag_extent(impl->fd.get());
    if (extent.missing_footer) {
        fail(
            "its ID3v2.4 tag announces a footer that is not there, so where its audio begins "
            "is uncertain");
    }
    impl->audio_offset = extent.end;
    if (impl->audio_offset > impl->info.st_size) {
        fail("the ID3v2 tag is longer than the file");
    }
    return std::unique_ptr<Id3File>(new Id3File(std::move(impl)));
}

void Id3File::add(const PictureFrame& picture) {
    impl_->added = picture;
}

void Id3File::save(const SaveOptions& options) {
    Impl& d = *impl_;
    // The old tag may hold as much as the tag held for every file, and the new
    // picture besides: the one it will replace may be as large.
    const long long budget = id3v2::kUnpackedBudget + (d.added ? d.added->data.size() : 0);
    std::optional<id3v2::Tag> old_tag;
    if (d.audio_offset > 0) {
        if (d.audio_offset > budget + 20) {  // its header and footer aside
            fail("its ID3v2 tag is larger than the " + std::to_string(budget >> 20) +
                 " MiB this program holds of one file's tag");
        }
        old_tag = id3v2::read_tag(read_exactly(d.fd.get(), 0, d.audio_offset), budget);
    }
    if (old_tag && d.added && holds_only(*old_tag, *d.added)) {
        return;  // what the job would write is there already: the file stays as it is
    }
    // Both searches stop where a player gives up: a large file of zeros is
    // refused after a glance, not read whole.
    const long long searched =
        std::min<long long>(d.info.st_size, d.audio_offset + id3v2::kMpegSearchBytes);
    if (!id3v2::find_mpeg_audio(d.fd.get(), d.audio_offset, d.info.st_size) &&
        !platform::holds_mpeg_audio(d.fd.get(), d.audio_offset, searched)) {
        fail("no MP3 audio found within " + std::to_string(id3v2::kMpegSearchBytes >> 10) +
             " KiB after its tag");
    }
    const long long old_room = old_tag ? old_tag->header.size : 0;
    std::vector<id3v2::Frame> frames;
    if (old_tag) {
        frames = id3v2::frames_as_v24(std::move(*old_tag));
    }
    if (d.added) {
        const PictureFrame& picture = *d.added;
        frames.erase(std::remove_if(frames.begin(), frames.end(),
                                    [&](const id3v2::Frame& f) {
                                        return f.id == "APIC" &&
                                               has_description(f, picture.description);
                                    }),
                     frames.end());
        id3v2::Frame cover;
        cover.id = "APIC";
        cover.data = id3v2::picture_content(
            picture.mime_type, picture.picture_type, picture.description,
            std::string_view(picture.data.constData(), static_cast<size_t>(picture.data.size())));
        // First, so that a reader that stops at a frame it finds odd (the tag
        // library does) has found the cover already.
        frames.insert(frames.begin(), std::move(cover));
    }
    // The next job must read what this one writes under the same limits, or it
    // would refuse the file that this one tagged.
    const long long padding = padding_for(frames, old_room);
    if (frames_size(frames) + padding > budget) {
        fail("its ID3v2 tag with the cover would be larger than the " +
             std::to_string(budget >> 20) + " MiB this program holds of one file's tag");
    }
    if (frames.size() > id3v2::kMostFrames) {
        fail("its ID3v2 tag with the cover would hold more than the " +
             std::to_string(id3v2::kMostFrames) + " frames this program reads of one file's tag");
    }
    const std::string rendered = id3v2::render_v24(frames, padding);
    check_read_back(rendered, frames);
    rewrite_file(d.target, d.fd.get(), d.info, rendered, d.audio_offset, options.flush_to_disk);
}

}  // namespace corvalt::id3v2
