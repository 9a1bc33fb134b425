// Plays one MP3 through SDL2_mixer.
#include "platform/music_stream.h"

#include "platform/file_kind_name.h"
#include "platform/fs_path.h"
#include "platform/regular_file.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace corvalt::platform {

namespace {

// The part of an open file that SDL2_mixer reads: from `start` to `end`, seen
// as a whole stream of its own. Closing it closes the file.
struct FileSlice {
    int fd;
    Sint64 start;
    Sint64 end;
    Sint64 position = 0;  // from `start`
};

FileSlice& slice_of(SDL_RWops* stream) {
    return *static_cast<FileSlice*>(stream->hidden.unknown.data1);
}

Sint64 slice_size(SDL_RWops* stream) {
    const FileSlice& slice = slice_of(stream);
    return slice.end - slice.start;
}

Sint64 slice_seek(SDL_RWops* stream, Sint64 offset, int whence) {
    FileSlice& slice = slice_of(stream);
    const Sint64 base = whence == RW_SEEK_SET   ? 0
                        : whence == RW_SEEK_CUR ? slice.position
                                                : slice.end - slice.start;
    if (base + offset < 0) {
        return SDL_SetError("Seek before the start of the file");
    }
    slice.position = base + offset;
    return slice.position;
}

size_t slice_read(SDL_RWops* stream, void* buffer, size_t size, size_t count) {
    FileSlice& slice = slice_of(stream);
    const Sint64 left = std::max<Sint64>(0, slice.end - slice.start - slice.position);
    if (size == 0 || left == 0) {
        return 0;
    }
    const size_t asked = count > SIZE_MAX / size ? SIZE_MAX : size * count;
    const size_t want = static_cast<size_t>(std::min<Sint64>(
        left, static_cast<Sint64>(std::min<size_t>(asked, static_cast<size_t>(INT64_MAX)))));
    auto* out = static_cast<char*>(buffer);
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(slice.fd, out + got, want - got, slice.start + slice.position);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
        slice.position += n;
    }
    return got / size;
}

size_t slice_write(SDL_RWops*, const void*, size_t, size_t) {
    SDL_SetError("The music file is read only");
    return 0;
}

int slice_close(SDL_RWops* stream) {
    if (stream != nullptr) {
        FileSlice* slice = &slice_of(stream);
        ::close(slice->fd);
        delete slice;
        SDL_FreeRW(stream);
    }
    return 0;
}

QString could_not_open(const QString& name, int error) {
    return QStringLiteral("Could not open %1: %2")
        .arg(name, QString::fromLocal8Bit(std::strerror(error)));
}

bool has_mp3_ending(const std::filesystem::path& file) {
    const std::string name = file.filename().native();
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".mp3") == 0;
}

// Opens `file` to read, giving -1 and the reason in `error` when it cannot.
int open_music_file(const std::filesystem::path& file, struct stat& info, QString& error) {
    const QString name = to_display(file);
    int failure = 0;
    const int fd = open_regular_file(file, info, failure);
    if (fd < 0) {
        error = failure != 0 ? could_not_open(name, failure)
                             : QStringLiteral("%1 is %2, not an MP3 file")
                                   .arg(name, file_kind_name(info.st_mode));
    }
    return fd;
}

// A stream over bytes `start` to `end` of the open file, which it owns; nothing
// (and the file closed) when SDL cannot make one.
SDL_RWops* file_slice(int fd, Sint64 start, Sint64 end) {
    SDL_RWops* stream = SDL_AllocRW();
    if (stream == nullptr) {
        ::close(fd);
        return nullptr;
    }
    stream->size = slice_size;
    stream->seek = slice_seek;
    stream->read = slice_read;
    stream->write = slice_write;
    stream->close = slice_close;
    stream->type = SDL_RWOPS_UNKNOWN;
    stream->hidden.unknown.data1 = new FileSlice{fd, start, end};
    return stream;
}

// The stream whose news SDL2_mixer's music hook, which carries no pointer of
// its own, hands on.
std::atomic<SdlMusicStream*> hooked_stream{nullptr};

}  // namespace

SdlMusicStream::~SdlMusicStream() {
    if (output_open_) {
        Mix_HookMusicFinished(nullptr);
        hooked_stream = nullptr;
        Mix_SetPostMix(nullptr, nullptr);
        release();
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

bool SdlMusicStream::open_output() {
    if (output_open_) {
        return true;
    }
    // SDL would otherwise turn SIGINT and SIGTERM into events that nobody reads,
    // and the program could no longer be ended by a signal.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        open_error_ = error_ = QString::fromUtf8(SDL_GetError());
        return false;
    }
    Mix_Init(MIX_INIT_MP3);
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, 2048) != 0) {
        open_error_ = error_ = QString::fromUtf8(Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    int rate = 0;
    int channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&rate, &format, &channels);
    output_format_ = format;
    Mix_SetPostMix(&SdlMusicStream::boost_output, this);
    hooked_stream = this;
    Mix_HookMusicFinished(&SdlMusicStream::music_stopped);
    output_open_ = true;
    apply_level();
    return true;
}

bool SdlMusicStream::load(const std::filesystem::path& file, const AudioStart& audio_start) {
    release();
    set_gain(1);
    if (!output_open_) {
        error_ = open_error_;
        return false;
    }
    struct stat info {};
    const int fd = open_music_file(file, info, error_);
    if (fd < 0) {
        return false;
    }
    // SDL2_mixer's own ID3v2 reader overruns its buffers on damaged tags: it
    // gets the file from the first byte after the tag and never sees one.
    const long long start =
        std::clamp(audio_start(fd, info.st_size), 0LL, static_cast<long long>(info.st_size));
    SDL_RWops* stream = file_slice(fd, start, info.st_size);
    if (stream == nullptr) {
        error_ = QString::fromUtf8(SDL_GetError());
        return false;
    }
    // As Mix_LoadMUS does: a name ending in .mp3 says MP3, any other is probed.
    // The stream is closed in every case.
    music_ = Mix_LoadMUSType_RW(stream, has_mp3_ending(file) ? MUS_MP3 : MUS_NONE, 1);
    if (music_ == nullptr) {
        error_ = QString::fromUtf8(Mix_GetError());
        return false;
    }
    return true;
}

bool SdlMusicStream::play_once() {
    if (music_ == nullptr) {
        error_ = output_open_ ? QStringLiteral("No music loaded") : open_error_;
        return false;
    }
    if (Mix_PlayMusic(music_, 1) != 0) {
        error_ = QString::fromUtf8(Mix_GetError());
        release();  // a file that cannot start is not kept
        return false;
    }
    return true;
}

void SdlMusicStream::pause() {
    if (output_open_) {
        Mix_PauseMusic();
    }
}

void SdlMusicStream::resume() {
    if (output_open_) {
        Mix_ResumeMusic();
    }
}

void SdlMusicStream::halt() {
    if (output_open_) {
        Mix_HaltMusic();
    }
    release();
}

bool SdlMusicStream::is_playing() const {
    return output_open_ && Mix_PlayingMusic() != 0;
}

std::optional<double> SdlMusicStream::length_seconds() const {
    const double length = music_ != nullptr ? Mix_MusicDuration(music_) : -1;
    return length > 0 ? std::optional(length) : std::nullopt;
}

double SdlMusicStream::position_seconds() const {
    return music_ != nullptr ? std::max(0.0, Mix_GetMusicPosition(music_)) : 0;
}

void SdlMusicStream::set_on_stopped(std::function<void()> callback) {
    if (!output_open_) {
        on_stopped_ = std::move(callback);
        return;
    }
    // The hook runs under the output's lock, which setting it takes: once it is
    // unset, no call of the old callback is under way.
    Mix_HookMusicFinished(nullptr);
    on_stopped_ = std::move(callback);
    Mix_HookMusicFinished(&SdlMusicStream::music_stopped);
}

void SdlMusicStream::music_stopped() {
    const SdlMusicStream* stream = hooked_stream.load();
    if (stream != nullptr && stream->on_stopped_) {
        stream->on_stopped_();
    }
}

void SdlMusicStream::set_volume(double linear) {
    volume_ = std::clamp(linear, 0.0, 1.0);
    apply_level();
}

void SdlMusicStream::set_gain(double linear) {
    gain_ = std::clamp(linear, 0.0, kMostGain);
    apply_level();
}

void SdlMusicStream::apply_level() {
    if (!output_open_) {
        return;
    }
    const double level = volume_ * gain_;
    // The library's music volume ends at its full volume: a louder level is
    // that volume, raised further after the mix. Only the output formats below
    // can be raised; any other plays at most at full volume.
    const bool can_boost = output_format_ == AUDIO_S16SYS || output_format_ == AUDIO_F32SYS;
    const double volume = std::min(level, 1.0);
    Mix_VolumeMusic(static_cast<int>(std::lround(volume * MIX_MAX_VOLUME)));
    boost_.store(can_boost && level > 1 ? static_cast<float>(level) : 1.0F);
}

void SdlMusicStream::boost_output(void* stream, Uint8* bytes, int length) {
    const auto& self = *static_cast<const SdlMusicStream*>(stream);
    const float boost = self.boost_.load();
    if (boost <= 1 || length <= 0) {
        return;
    }
    if (self.output_format_ == AUDIO_S16SYS) {
        const auto count = static_cast<size_t>(length) / sizeof(Sint16);
        for (size_t i = 0; i < count; ++i) {
            Sint16 sample = 0;
            std::memcpy(&sample, bytes + i * sizeof sample, sizeof sample);
            const float raised = std::clamp(sample * boost, -32768.0F, 32767.0F);
            sample = static_cast<Sint16>(std::lround(raised));
            std::memcpy(bytes + i * sizeof sample, &sample, sizeof sample);
        }
    } else if (self.output_format_ == AUDIO_F32SYS) {
        const auto count = static_cast<size_t>(length) / sizeof(float);
        for (size_t i = 0; i < count; ++i) {
            float sample = 0;
            std::memcpy(&sample, bytes + i * sizeof sample, sizeof sample);
            sample = std::clamp(sample * boost, -1.0F, 1.0F);
            std::memcpy(bytes + i * sizeof sample, &sample, sizeof sample);
        }
    }
}

QString SdlMusicStream::error_text() const {
    return error_;
}

void SdlMusicStream::release() {
    if (music_ != nullptr) {
        // Freeing the music that plays halts it first.
        Mix_FreeMusic(music_);
        music_ = nullptr;
    }
}

}  // namespace corvalt::platform
