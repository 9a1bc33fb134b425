#pragma once

#include <QString>

namespace corvalt::platform {

// The audio output and SDL2_mixer's single music stream.
class MusicStream {
public:
    virtual ~MusicStream() = default;

    // Opens the audio output once, with the library's default settings.
    // Returns false (and keeps the reason for error_text) when no output can be opened.
    virtual bool open_output() = 0;
    // The library's text for the last failure.
    virtual QString error_text() const = 0;
};

class SdlMusicStream final : public MusicStream {
public:
    ~SdlMusicStream() override;
    bool open_output() override;
    QString error_text() const override;

private:
    bool output_open_ = false;
    QString error_;
};

}  // namespace corvalt::platform
