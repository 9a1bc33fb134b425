#pragma once

#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "support/temp_tree.h"
#include "tools/tool_settings.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace corvalt::test {

// Why the release tests cannot run here, or nothing when they can.
std::optional<QString> missing_release_tools();

// A file of ../shared/ytdlp beside the project, or nothing when it is not there.
std::optional<QString> shared_ytdlp_file(const char* name);

// A throwaway OpenPGP signing key, made for the test in a GNUPGHOME of its own.
class SigningKey {
public:
    // `expired`: made and used on 1 January 2020, and valid for a day only.
    explicit SigningKey(bool expired = false);
    // Ends the key's gpg-agent, which would outlive the test.
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;
    bool valid() const { return !public_key_.isEmpty(); }
    // The file holding its armoured public key.
    QString public_key() const { return public_key_; }
    // Writes a detached binary signature of `file` to `signature`.
    void sign(const QString& file, const QString& signature) const;
    // A file with the public key and its revocation, as a key file that marks
    // the key revoked holds it; the key still signs.
    QString revoked_public_key() const;

private:
    QStringList gpg_options() const;

    QTemporaryDir home_;
    QString public_key_;
    bool expired_ = false;
};

// Writes the armoured key files `keys` one after the other into `file`.
void join_key_files(const QStringList& keys, const QString& file);

// A small shell script standing in for yt-dlp. It answers --version with
// `version` (or fails it when `broken`) and --help with or without the
// --js-runtimes option; it writes every command line it gets to `record`
// (when given), and for anything else runs `forward_to` (the real yt-dlp)
// or prints an empty channel listing.
struct YtdlpStandIn {
    QString version;
    bool js_runtimes = true;
    bool broken = false;
    QString record;
    QString forward_to;
    QByteArray script() const;
};

// A zip archive holding a `deno` script that answers --version with `version`,
// `copies` times under that name.
QByteArray deno_archive(const QString& version, int copies = 1);

// release_server.py on 127.0.0.1 for the length of one test (never more than
// two minutes).
class ReleaseServer {
public:
    ReleaseServer();
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;

    bool start(QString* error);
    // The server gone, as when the computer is offline.
    void stop();
    // "http://127.0.0.1:PORT/PROJECT/releases".
    std::string releases(const QString& project) const;

    // Makes `tag` the newest yt-dlp release: `asset` and the SHA2-256SUMS of
    // `sums_of` (the asset itself when empty) with `more_sums` after it,
    // signed by `signer` (none: no signature file).
    void publish_ytdlp(const QString& tag, const QByteArray& asset, const SigningKey* signer,
                       const QByteArray& sums_of = {}, const QByteArray& more_sums = {});
    // Makes `tag` the newest deno release, with a checksum file for `sums_of`.
    void publish_deno(const QString& tag, const QByteArray& archive,
                      const QByteArray& sums_of = {});

    // Paths asked for so far.
    QStringList requests() const;
    // Holds every larger file after its first kilobyte until let go.
    void hold(bool on);
    bool sending() const;
    // Holds every answer about the newest release until let go.
    void hold_latest(bool on);
    // Sends every file of at least `from_bytes` one byte at a time, slowly;
    // nothing: at once again.
    void drip(std::optional<int> from_bytes);
    // Serves `key` as public.key at the top of yt-dlp's repository.
    void publish_key(const QByteArray& key);
    // "http://127.0.0.1:PORT/yt-dlp/yt-dlp", where public.key is.
    std::string repository() const;

private:
    void put(const QString& relative, const QByteArray& content) const;
    // A file whose presence tells the server something.
    void flag(const QString& name, bool on) const;

    QTemporaryDir root_;
    LoopbackServer server_;
};

// The environment of one tools test: a tool folder below a temporary home, and
// the release addresses and the key of a loopback server.
class ToolsEnvironment {
public:
    ToolsEnvironment(const TempTree& home, const ReleaseServer& server, const SigningKey& key);
    tools::ToolSettings settings() const;
    std::filesystem::path folder() const;

private:
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    QString key_;
};

// What `program --version` prints, trimmed; empty when it does not run.
QString version_answer(const std::filesystem::path& program);

}  // namespace corvalt::test
