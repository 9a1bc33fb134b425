// The run's conversion worker: one FFmpeg pass and the tag for each finished download.
#include "download/landing/entry_conversions.h"

#include "download/landing/download_tag.h"
#include "download/landing/entry_picture.h"
#include "download/ytdlp/write_failure.h"
#include "id3/id3v2_reader.h"
#include "platform/audio_convert.h"

namespace corvalt {

namespace {

// FFmpeg names the files as it was handed them; the user knows them by what they are.
QString ffmpeg_fault_for_user(QString reason, const std::filesystem::path& input,
                              const std::filesystem::path& output) {
    reason.replace(QStringLiteral("file:") + QString::fromStdString(input.native()),
                   QStringLiteral("the download"));
    reason.replace(QStringLiteral("file:") + QString::fromStdString(output.native()),
                   QStringLiteral("the MP3"));
    return QStringLiteral("FFmpeg: ") + reason;
}

}  // namespace

EntryConversions::EntryConversions(const platform::PrivateFolder& staging,
                                   std::function<bool()> stop_requested,
                                   std::function<void(bool)> on_converting)
    : staging_(staging),
      stop_requested_(std::move(stop_requested)),
      on_converting_(std::move(on_converting)),
      worker_([this] { work(); }) {}

EntryConversions::~EntryConversions() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void EntryConversions::add(Job job) {
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(job));
    }
    changed_.notify_all();
}

int EntryConversions::waiting() const {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(waiting_.size());
}

std::vector<EntryConversions::Done> EntryConversions::take_done() {
    const std::lock_guard lock(mutex_);
    return std::exchange(done_, {});
}

void EntryConversions::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return !done_.empty() || ending_; });
}

void EntryConversions::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
        if (ending_) {
            return;
        }
        const Job job = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        on_converting_(true);
        std::optional<Done> done;
        if (!ending_ && !stop_requested_()) {
            done = convert(job);
        }
        on_converting_(false);
        lock.lock();
        if (done) {
            done_.push_back(std::move(*done));
        }
        changed_.notify_all();
    }
}

EntryConversions::Done EntryConversions::convert(const Job& job) {
    Done done{job, std::nullopt, {}, std::nullopt, std::nullopt};
    const bool download_is_mp3 = job.download == job.key + ".mp3";
    const std::string mp3 = job.key + (download_is_mp3 ? ".converted.mp3" : ".mp3");
    const std::filesystem::path input = staging_.path_of(job.download);
    const std::filesystem::path output = staging_.path_of(mp3);
    const platform::Conversion conversion = platform::convert_to_mp3(
        input, output, [this] { return ending_.load() || stop_requested_(); });
    if (conversion.outcome != platform::Conversion::Outcome::Converted) {
        remove_entry_pictures(staging_, job.key);
        // A stopped run says so itself; the staging goes with it.
        done.fault = conversion.outcome == platform::Conversion::Outcome::Stopped
                         ? QStringLiteral("Stopped")
                     : conversion.ran ? ffmpeg_fault_for_user(conversion.reason, input, output)
                                      : conversion.reason;
        done.write_error = write_error_in(conversion.reason);
        return done;
    }
    // The picture is made beside the audio, never by a second pass over the MP3.
    EntryPicture picture =
        entry_picture(staging_, job.key, job.video.thumbnail.has_value(), job.picture_trouble);
    done.no_picture = std::move(picture.trouble);
    DownloadTag tag = download_tag_of(job.video, conversion.loudness);
    tag.cover = picture.jpeg.value_or(QByteArray());
    try {
        put_download_tag(output, tag);
    } catch (const id3v2::TagError& error) {
        staging_.remove(mp3);
        done.fault =
            QStringLiteral("the MP3 could not be tagged: ") + QString::fromUtf8(error.what());
        done.write_error = write_error_in(*done.fault);
        return done;
    }
    done.mp3 = mp3;
    // Kept under the MP3's own name, a download that is an MP3 itself would
    // take the MP3's place: the MP3 made of it stands for it.
    if (job.keep && !download_is_mp3) {
        done.kept = job.download;
    } else {
        staging_.remove(job.download);
    }
    return done;
}

}  // namespace corvalt
