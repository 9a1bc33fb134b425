#pragma once

#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>

// SDL2_mixer's loaded music (Mix_Music), kept out of this header.
struct _Mix_Music;

namespace corvalt::platform {

// The audio output and SDL2_mixer's single music stream. The stream holds at
// most one loaded file; everything here runs on the UI thread.
class MusicStream {
public:
    // Where the audio of the open file `fd` of `size` bytes begins: the first
    // byte after the tags that come before it.
    using AudioStart = std::function<long long(int fd, long long size)>;

    virtual ~MusicStream() = default;

    // Opens the audio output once, with the library's default settings.
    // Returns false (and keeps the reason for error_text) when no output can be opened.
    virtual bool open_output() = 0;

    // Loads `file` (its path bytes as given; names need not be UTF-8), releasing
    // the file loaded before, also when this load fails, and setting the gain
    // back to 1. Without an audio output
    // it fails with the reason the output could not be opened. Only a regular
    // file, or a link to one, is opened, and never in a way that can wait (a
    // named pipe fails at once); the library reads it from where `audio_start`
    // says its audio begins, so that its own tag reader never sees the tag.
    virtual bool load(const std::filesystem::path& file, const AudioStart& audio_start) = 0;
    // Plays the loaded file once from its start, also after a pause.
    virtual bool play_once() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Stops the music and releases the loaded file.
    virtual void halt() = 0;
    // True while music plays or is paused; false once it has played to its end.
    virtual bool is_playing() const = 0;
    // The loaded file's length, as the library decodes it; nothing when it
    // cannot tell or nothing is loaded.
    virtual std::optional<double> length_seconds() const = 0;
    // How far the loaded file has played; 0 when nothing is loaded.
    virtual double position_seconds() const = 0;
    // Called, on the audio output's own thread and with the output locked,
    // each time music stops: at its end, and at a halt or a load. It must only
    // hand the news on (the player asks is_playing() to tell which).
    virtual void set_on_stopped(std::function<void()> callback) = 0;
    // `linear` from 0 (silence) to 1 (the library's full music volume). It holds
    // for the file that plays and for every later one.
    virtual void set_volume(double linear) = 0;
    // The loaded file's own factor on top of the volume, from 0 to kMostGain.
    // Where volume and gain together pass the library's full music volume, the
    // rest is applied to the mixed output, clipped at full scale.
    virtual void set_gain(double linear) = 0;
    static constexpr double kMostGain = 4;  // about +12 dB

    // Whether the audio output is open: without it no file can play.
    virtual bool has_output() const = 0;

    // The library's text for the last failure, for diagnostics: it speaks to
    // programmers, not to the user.
    virtual QString error_text() const = 0;
};

class SdlMusicStream final : public MusicStream {
public:
    ~SdlMusicStream() override;
    bool open_output() override;
    bool load(const std::filesystem::path& file, const AudioStart& audio_start) override;
    bool play_once() override;
    void pause() override;
    void resume() override;
    void halt() override;
    bool is_playing() const override;
    std::optional<double> length_seconds() const override;
    double position_seconds() const override;
    void set_on_stopped(std::function<void()> callback) override;
    void set_volume(double linear) override;
    void set_gain(double linear) override;
    bool has_output() const override { return output_open_; }
    QString error_text() const override;

private:
    void release();
    void apply_level();
    static void boost_output(void* stream, unsigned char* bytes, int length);
    static void music_stopped();

    bool output_open_ = false;
    QString open_error_;  // why the output could not be opened, for every later load
    QString error_;
    _Mix_Music* music_ = nullptr;
    double volume_ = 1;
    double gain_ = 1;
    unsigned short output_format_ = 0;  // SDL's sample format of the mixed output
    // The factor beyond the library's full volume, read by the audio thread.
    std::atomic<float> boost_{1};
    std::function<void()> on_stopped_;  // read by the audio thread, under its lock
};

}  // namespace corvalt::platform
