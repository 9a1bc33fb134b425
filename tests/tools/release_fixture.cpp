// Tool releases served on loopback for the install tests.
#include "release_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <stdexcept>

namespace corvalt::test {

namespace {

QString tools_data(const char* name) {
    return QStringLiteral(CORVALT_SOURCE_DIR "/tests/tools/") + QString::fromLatin1(name);
}

// Runs a program to its end with `input` on its standard input. A program that does not start,
// takes over 60 seconds or exits with anything but 0 ends in an exception carrying its error
// output.
void run_or_throw(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                  const QByteArray& input = {}) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.write(input);
    // Programs that read their input to the end, such as gpg --import or the Python script in
    // deno_archive(), would otherwise wait for more.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        throw std::runtime_error((program + QStringLiteral(" failed: ")).toStdString() +
                                 process.readAllStandardError().toStdString());
    }
}

// The line format of sha256sum: the hash in hex, two spaces, the name and a newline.
QByteArray sha256_line(const QByteArray& content, const QString& name) {
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() + "  " +
           name.toUtf8() + '\n';
}

QString shell_quoted(const QString& text) {
    QString quoted = text;
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace

std::optional<QString> missing_release_tools() {
    for (const char* tool : {"gpg", "gpgv", "python3"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            return QStringLiteral("%1 is not on PATH").arg(QString::fromLatin1(tool));
        }
    }
    return std::nullopt;
}

std::optional<QString> shared_ytdlp_file(const char* name) {
    const QString path =
        QStringLiteral(CORVALT_SOURCE_DIR "/../shared/ytdlp/") + QString::fromLatin1(name);
    if (QFile::exists(path)) {
        return path;
    }
    return std::nullopt;
}

QStringList SigningKey::gpg_options() const {
    QStringList options{QStringLiteral("--batch")};
    // Key making and signing share this faked date. A key made then for one day has expired by the
    // real clock, yet gpg still signs with it because it believes the day is not over.
    if (expired_) {
        options << QStringLiteral("--faked-system-time") << QStringLiteral("20200101T000000");
    }
    return options;
}

SigningKey::SigningKey(bool expired) : expired_(expired) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A home of its own keeps the test key out of the user's keyring and leaves just this one key
    // for the export below.
    environment.insert(QStringLiteral("GNUPGHOME"), home_.path());
    QFile::setPermissions(home_.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // With --batch and an empty passphrase gpg asks nothing, neither here nor when signing later.
    run_or_throw(QStringLiteral("gpg"),
                 gpg_options() << QStringLiteral("--passphrase") << QString()
                               << QStringLiteral("--quick-gen-key")
                               << QStringLiteral("Test release <test@invalid>")
                               << QStringLiteral("default") << QStringLiteral("sign")
                               << (expired ? QStringLiteral("1d") : QStringLiteral("never")),
                 environment);
    const QString key = QDir(home_.path()).filePath(QStringLiteral("public.asc"));
    run_or_throw(QStringLiteral("gpg"),
                 {QStringLiteral("--batch"), QStringLiteral("--armor"), QStringLiteral("--output"),
                  key, QStringLiteral("--export")},
                 environment);
    public_key_ = key;
}

SigningKey::~SigningKey() {
    // The agent is found through GNUPGHOME, so it is ended here, before home_ is removed. The
    // result is not checked and run_or_throw() is not used, since an exception leaving a
    // destructor would end the whole test program.
    QProcess agent;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GNUPGHOME"), home_.path());
    agent.setProcessEnvironment(environment);
    agent.start(QStringLiteral("gpgconf"), {QStringLiteral("--kill"), QStringLiteral("gpg-agent")});
    agent.waitForFinished(10000);
}

void SigningKey::sign(const QString& file, const QString& signature) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GNUPGHOME"), home_.path());
    // --yes lets gpg replace a signature already at that path, as when the same tag is published
    // again. Without --armor the signature is binary.
    run_or_throw(QStringLiteral("gpg"),
                 gpg_options() << QStringLiteral("--yes") << QStringLiteral("--output") << signature
                               << QStringLiteral("--detach-sign") << file,
                 environment);
}

QString SigningKey::revoked_public_key() const {
    // gpg leaves a revocation certificate for each key it makes; imported
    // into a keyring of its own, it marks that copy of the key revoked.
    const QDir revocations(QDir(home_.path()).filePath(QStringLiteral("openpgp-revocs.d")));
    const QStringList found = revocations.entryList({QStringLiteral("*.rev")}, QDir::Files);
    // The home holds one key, so exactly one certificate is expected; any other count means the
    // wrong one could be used.
    if (found.size() != 1) {
        throw std::runtime_error("no revocation certificate");
    }
    QFile certificate(revocations.filePath(found[0]));
    certificate.open(QIODevice::ReadOnly);
    QByteArray text = certificate.readAll();
    // gpg puts a colon before the armour header so that nobody imports the certificate by mistake.
    // Without the colon the text is a normal armoured block.
    text.replace(":-----BEGIN", "-----BEGIN");
    // A second keyring inside home_, removed together with it. The revocation reaches only this
    // copy, so the key in home_ can go on signing.
    const QString other = QDir(home_.path()).filePath(QStringLiteral("revoked-home"));
    QDir().mkpath(other);
    QFile::setPermissions(other,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GNUPGHOME"), other);
    // The key goes in first, because a revocation can only be applied to a key the keyring already
    // has.
    run_or_throw(QStringLiteral("gpg"),
                 {QStringLiteral("--batch"), QStringLiteral("--import"), public_key_}, environment);
    run_or_throw(QStringLiteral("gpg"), {QStringLiteral("--batch"), QStringLiteral("--import")},
                 environment, text);
    const QString revoked = QDir(home_.path()).filePath(QStringLiteral("revoked.asc"));
    run_or_throw(QStringLiteral("gpg"),
                 {QStringLiteral("--batch"), QStringLiteral("--armor"), QStringLiteral("--output"),
                  revoked, QStringLiteral("--export")},
                 environment);
    // An agent started for this second home would not be reached by the destructor, which asks
    // only for the one of home_.
    QProcess agent;
    agent.setProcessEnvironment(environment);
    agent.start(QStringLiteral("gpgconf"), {QStringLiteral("--kill"), QStringLiteral("gpg-agent")});
    agent.waitForFinished(10000);
    return revoked;
}

void join_key_files(const QStringList& keys, const QString& file) {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        throw std::runtime_error("cannot write a key file");
    }
    for (const QString& key : keys) {
        QFile in(key);
        in.open(QIODevice::ReadOnly);
        out.write(in.readAll());
    }
}

// Builds the script in the order it runs: record the call, answer --version or --help and exit,
// and otherwise fall past `esac` to the last command. Only the first argument is compared, so
// --version further back counts as an ordinary call.
QByteArray YtdlpStandIn::script() const {
    QString text = QStringLiteral("#!/bin/sh\n");
    if (!record.isEmpty()) {
        // Comes before the `case`, so --version and --help calls are recorded too. "$*" joins the
        // arguments with spaces into one line, and >> keeps the lines of earlier calls.
        text += QStringLiteral("printf '%s\\n' \"$*\" >> %1\n").arg(shell_quoted(record));
    }
    text += QStringLiteral("case \"$1\" in\n");
    // `broken` affects this answer alone; --help and ordinary calls still succeed. The version is
    // put in unquoted, so it should be plain text such as 2025.01.01.
    text += broken ? QStringLiteral("--version) exit 1 ;;\n")
                   : QStringLiteral("--version) echo %1; exit 0 ;;\n").arg(version);
    text += QStringLiteral("--help) echo 'Usage: yt-dlp [OPTIONS] URL [URL...]'\n");
    if (js_runtimes) {
        text +=
            QStringLiteral("    echo '    --js-runtimes RUNTIME[:PATH]    Additional runtime'\n");
    }
    text += QStringLiteral("    exit 0 ;;\nesac\n");
    if (!forward_to.isEmpty()) {
        // exec replaces the shell, so the caller gets the exit code and output of the real
        // program; "$@" passes the arguments on with their spaces intact.
        text += QStringLiteral("exec %1 \"$@\"\n").arg(shell_quoted(forward_to));
    } else {
        text += QStringLiteral("echo '{\"title\": \"Tube\", \"entries\": []}'\n");
    }
    return text.toUtf8();
}

// Python builds the archive because its zipfile module writes one name several times with no more
// than a warning, which is silenced here. With `copies` 2 the archive holds two entries, both
// called deno with the same content. The script arrives on standard input, the path and the count
// as arguments.
QByteArray deno_archive(const QString& version, int copies) {
    QTemporaryDir work;
    const QString zip = QDir(work.path()).filePath(QStringLiteral("deno.zip"));
    const QByteArray script =
        QStringLiteral("#!/bin/sh\necho 'deno %1 (stable, release)'\n").arg(version).toUtf8();
    run_or_throw(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, warnings, zipfile\n"
                                 "warnings.simplefilter('ignore')\n"
                                 "script = sys.stdin.buffer.read()\n"
                                 "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                 "    for n in range(int(sys.argv[2])):\n"
                                 "        z.writestr('deno', script)\n"),
                  zip, QString::number(copies)},
                 QProcessEnvironment::systemEnvironment(), script);
    QFile file(zip);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Nothing runs until start(). server_ is declared after root_ and so destroyed first, which stops
// the process before its folder is removed.
ReleaseServer::ReleaseServer() : server_(tools_data("release_server.py"), 120) {}

bool ReleaseServer::start(QString* error) {
    return server_.start(root_.path(), error);
}

void ReleaseServer::stop() {
    // The port number is kept, so releases() and repository() still give the same addresses after
    // this.
    server_.stop();
}

// Call it after start(); before that the port in the address is 0.
std::string ReleaseServer::releases(const QString& project) const {
    return QStringLiteral("http://127.0.0.1:%1/%2/releases")
        .arg(server_.port())
        .arg(project)
        .toStdString();
}

// Makes the folders on the way and replaces an existing file. A short write throws as well. Empty
// content passes, since 0 bytes written equals its size, and flag() depends on that.
void ReleaseServer::put(const QString& relative, const QByteArray& content) const {
    const QString path = QDir(root_.path()).filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        throw std::runtime_error("cannot write a release file");
    }
}

// Writes the asset, the checksum list, the signature and last the name of the newest release, so
// `latest` never names a tag whose files are still to come. A `sums_of` that differs from `asset`
// gives a release whose checksum does not match its file.
void ReleaseServer::publish_ytdlp(const QString& tag, const QByteArray& asset,
                                  const SigningKey* signer, const QByteArray& sums_of,
                                  const QByteArray& more_sums) {
    // The asset name comes from the program's own settings, so the release holds the file that the
    // check on this machine looks for.
    const tools::ToolSettings machine = tools::settings_from_environment();
    const QString folder = QStringLiteral("yt-dlp/") + tag + QLatin1Char('/');
    put(folder + machine.ytdlp_asset, asset);
    put(folder + QStringLiteral("SHA2-256SUMS"),
        sha256_line("other", QStringLiteral("yt-dlp.exe")) +
            sha256_line(sums_of.isEmpty() ? asset : sums_of, machine.ytdlp_asset) + more_sums);
    if (signer) {
        const QString sums = QDir(root_.path()).filePath(folder + QStringLiteral("SHA2-256SUMS"));
        // Signs the list as it lies on disk, so it must come after the put() above; `more_sums` is
        // covered by the signature too.
        signer->sign(sums, sums + QStringLiteral(".sig"));
    }
    put(QStringLiteral("yt-dlp/latest"), tag.toUtf8());
}

// Like publish_ytdlp(), but the checksum has a file of its own named after the asset, and nothing
// is signed.
void ReleaseServer::publish_deno(const QString& tag, const QByteArray& archive,
                                 const QByteArray& sums_of) {
    const tools::ToolSettings machine = tools::settings_from_environment();
    const QString folder = QStringLiteral("deno/") + tag + QLatin1Char('/');
    put(folder + machine.deno_asset, archive);
    put(folder + machine.deno_asset + QStringLiteral(".sha256sum"),
        sha256_line(sums_of.isEmpty() ? archive : sums_of, machine.deno_asset));
    put(QStringLiteral("deno/latest"), tag.toUtf8());
}

QStringList ReleaseServer::requests() const {
    QFile file(QDir(root_.path()).filePath(QStringLiteral("requests.log")));
    // Without a log the list is empty, the same as for no requests.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void ReleaseServer::hold(bool on) {
    flag(QStringLiteral("hold"), on);
}

void ReleaseServer::hold_latest(bool on) {
    flag(QStringLiteral("hold-latest"), on);
}

// The file's content carries the limit: drip(1024) writes "1024". Only an absent value removes the
// file, so drip(0) still switches it on.
void ReleaseServer::drip(std::optional<int> from_bytes) {
    if (from_bytes) {
        put(QStringLiteral("drip"), QByteArray::number(*from_bytes));
    } else {
        flag(QStringLiteral("drip"), false);
    }
}

void ReleaseServer::publish_key(const QByteArray& key) {
    put(QStringLiteral("yt-dlp/public.key"), key);
}

std::string ReleaseServer::repository() const {
    return QStringLiteral("http://127.0.0.1:%1/yt-dlp/yt-dlp").arg(server_.port()).toStdString();
}

// Only the file's presence counts, so it is empty. Switching off a flag that is not set does
// nothing, as the result of remove() is ignored.
void ReleaseServer::flag(const QString& name, bool on) const {
    if (on) {
        put(name, {});
    } else {
        QFile::remove(QDir(root_.path()).filePath(name));
    }
}

bool ReleaseServer::sending() const {
    return QFile::exists(QDir(root_.path()).filePath(QStringLiteral("sending")));
}

ToolsEnvironment::ToolsEnvironment(const TempTree& home, const ReleaseServer& server,
                                   const SigningKey& key)
    : key_(key.public_key()) {
    // Each variable is held by a ScopedEnv in env_ and gets its old value back when this object
    // goes. They are kept by pointer because a ScopedEnv cannot be copied or moved.
    const auto set = [this](const char* name, std::optional<std::string> value) {
        env_.push_back(std::make_unique<ScopedEnv>(name, value));
    };
    set("XDG_DATA_HOME", (home.root() / "data").string());
    set("CORVALT_YTDLP_RELEASES", server.releases(QStringLiteral("yt-dlp")));
    set("CORVALT_DENO_RELEASES", server.releases(QStringLiteral("deno")));
    set("CORVALT_YTDLP_KEY", key_.toStdString());
    set("CORVALT_YTDLP", std::nullopt);
}

tools::ToolSettings ToolsEnvironment::settings() const {
    // Read anew on each call, so a variable the test changes after construction shows up in the
    // next settings.
    return tools::settings_from_environment();
}

std::filesystem::path ToolsEnvironment::folder() const {
    return settings().folder;
}

QString version_answer(const std::filesystem::path& program) {
    QProcess process;
    process.start(QString::fromStdString(program.string()), {QStringLiteral("--version")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

}  // namespace corvalt::test
