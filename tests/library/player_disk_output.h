#pragma once

#include <QtGlobal>
#include <filesystem>
#include <string>

namespace corvalt::test {

// What SDL's disk audio driver wrote, read back as 16-bit samples and heard in
// short windows: '.' silence, 'L' a tone below 1 kHz, 'H' a tone above it.
// The driver writes about as fast as a sound card plays, so every read here
// waits (bounded) for the output to reach it.
class DiskOutput {
public:
    static constexpr char kSilence = '.';
    static constexpr char kLow = 'L';
    static constexpr char kHigh = 'H';

    DiskOutput(std::filesystem::path file, int rate, int channels);

    struct Heard {
        std::string windows;  // one letter per window
        double rms = 0;       // over all of it, 1 being full scale
        int count(char kind) const;
    };

    // Bytes written so far.
    qint64 end() const;
    // `seconds` of what plays from now on. The buffers the library mixed before
    // now are skipped: they still carry what played before.
    Heard listen(double seconds) const;
    // Listens from now on until a window of `kind` is heard; false if none is
    // heard within `timeout_ms`.
    bool wait_for(char kind, int timeout_ms = 5000) const;
    // Everything written from byte `from` to now.
    Heard since(qint64 from) const;

    int windows_per_second() const;

private:
    Heard hear(qint64 from, qint64 to) const;
    qint64 skip_in_flight(qint64 from) const;
    bool wait_for_bytes(qint64 bytes) const;

    std::filesystem::path file_;
    int rate_;
    int channels_;
};

}  // namespace corvalt::test
