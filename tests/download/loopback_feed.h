#pragma once

#include "support/current_ytdlp.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <filesystem>
#include <optional>
#include <vector>

namespace corvalt::test {

// Why the real download tools cannot be used here, or nothing when they can.
std::optional<QString> missing_download_tools();

// The two yt-dlp versions that the real runs are tried with.
enum class YtdlpVersion { Debian, Current };
// Puts that yt-dlp first on PATH for as long as `path` lives; the reason when
// there is none.
std::optional<QString> use_ytdlp(YtdlpVersion version, std::optional<ScopedEnv>& path);

// An RSS feed and its audio files, served by feed_server.py on 127.0.0.1 for
// the length of one test (and never longer than three minutes: a busy machine
// can stretch a test of several runs past one).
class LoopbackFeed {
public:
    struct Item {
        QString title;
        QString path;        // below the server's root, for example "One.ogg" or "slow/Big.ogg"
        QString image = {};  // the item's picture (itunes:image), below the root; none when empty
    };

    LoopbackFeed();
    ~LoopbackFeed();
    LoopbackFeed(const LoopbackFeed&) = delete;
    LoopbackFeed& operator=(const LoopbackFeed&) = delete;

    // Starts the server; false (with the reason in `error`) when it did not come up.
    bool start(QString* error);
    // Takes the server down, as a network that went away: connections to its
    // port are refused until bring_back() starts it again on the same port.
    void take_down();
    bool bring_back(QString* error);
    QString url(const QString& path) const;
    QString port_text() const { return QString::number(server_.port()); }

    // Makes "<title>.ogg" with FFmpeg: a tone of `seconds` length.
    void add_audio(const QString& title, double seconds = 1.0);
    // Gives the file below the server's root the date `when`, which the server
    // sends as its Last-Modified.
    void set_file_date(const QString& path, const QDateTime& when);
    // Puts `bytes` below the server's root as `path`, a picture for example.
    void add_file(const QString& path, const QByteArray& bytes);
    // Makes "<title>.ogg" of bytes that no decoder reads: its conversion fails.
    void add_broken_audio(const QString& title);
    // `padding` bytes of comment make a feed that takes long to fetch from /slow/.
    void write_feed(const QString& name, const QString& channel_title,
                    const std::vector<Item>& items, int padding = 0);
    // Lets the server answer the held video list of the channel address
    // channel/NAME (see feed_server.py).
    void release(const QString& name);

    // The requests the server got so far (since the last forget_requests()),
    // in order, each with its Cookie header (empty when it had none).
    struct Request {
        QString path;
        QString cookie;
        double time = 0;  // when it came, in seconds since the epoch
    };
    std::vector<Request> requests() const;
    void forget_requests();

private:
    QTemporaryDir root_;
    LoopbackServer server_;
    int port_ = 0;
};

// Command lines of live processes that mention `marker` (and `also`, when
// given), our own excepted.
QStringList processes_mentioning(const QString& marker, const QString& also = QString());
// Live processes whose working folder is `folder` or below it, our own excepted.
// The download child's command line names no address (it reads them from its
// input), and its FFmpeg's names none of the save folder.
QStringList processes_working_in(const std::filesystem::path& folder);

// The bit rate of an MP3 file's audio stream as FFmpeg reads it, or nothing
// when the file does not decode cleanly from start to end.
std::optional<int> decoded_mp3_bit_rate(const std::filesystem::path& file);

// An audio file's length in seconds as FFmpeg reads it, or nothing.
std::optional<double> seconds_of(const std::filesystem::path& file);

}  // namespace corvalt::test
