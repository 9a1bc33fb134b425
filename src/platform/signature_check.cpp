// Checks yt-dlp's signed checksums with gpgv.
#include "platform/signature_check.h"

#include "platform/child_run.h"

#include <QFile>
#include <QTemporaryDir>

namespace corvalt::platform {

namespace {

// Hands the cryptography to gpg and gpgv as child processes and decides from their
// machine-readable output. check_detached_signature() writes the data and signature into a
// temporary folder, has gpg turn the armoured key file into a binary keyring there, and runs gpgv
// against that keyring alone. Its status lines go through verdict_from_status(), and a good
// verdict stands only if gpgv also succeeded. read_key_file() is a separate path that lists the
// primary keys of a key file. The temporary folders go when the functions return.
constexpr int kGpgTimeoutMs = 30000;

// The status lines that refuse a signature whatever else gpgv says.
constexpr const char* kRefusals[][2] = {
    {"EXPKEYSIG", "the signing key has expired"},
    {"REVKEYSIG", "the signing key has been revoked"},
    {"EXPSIG", "the signature has expired"},
    {"BADSIG", "the signature does not match the file"},
    {"ERRSIG", "a signature cannot be checked"},
    {"NO_PUBKEY", "a signature is by a key that is not the trusted one"},
};

// The last line a failed gpg or gpgv wrote, which says why.
QString last_line(const ChildResult& result, const QString& program) {
    // Asked in this order because a program that never started, or was cut off, has no closing
    // message of its own to quote. The exit code is the last resort, for a failure that left
    // standard error empty.
    if (!result.started) {
        return program + QStringLiteral(" cannot be run: ") + result.start_error;
    }
    if (result.timed_out) {
        return program + QStringLiteral(" did not finish");
    }
    const QStringList lines =
        QString::fromUtf8(result.errors).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty()) {
        return program + QStringLiteral(" exited with code %1").arg(result.exit_code);
    }
    return lines.last().trimmed();
}

bool write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

}  // namespace

KeyFile read_key_file(const QString& armoured_key_file) {
    QTemporaryDir home;
    if (!home.isValid()) {
        return {{}, QStringLiteral("no temporary folder for gpg: ") + home.errorString()};
    }
    // The empty home folder and --no-options keep the user's own keyrings and settings out of the
    // result. "--" ends the options, so a file name that begins with a dash is still read as a
    // file.
    const ChildResult shown =
        run_child(QStringLiteral("gpg"),
                  {QStringLiteral("--batch"), QStringLiteral("--no-options"),
                   QStringLiteral("--homedir"), home.path(), QStringLiteral("--with-colons"),
                   QStringLiteral("--show-keys"), QStringLiteral("--"), armoured_key_file},
                  kGpgTimeoutMs);
    if (!shown.succeeded()) {
        return {{}, last_line(shown, QStringLiteral("gpg"))};
    }
    // Each "pub" record is followed by the "fpr" record of that primary key.
    KeyFile keys;
    // Subkeys have "fpr" records too, and this flag keeps them out: the records pub, fpr A, uid,
    // sub, fpr B give A alone, since the flag falls at the first fpr and rises again only at the
    // next pub.
    bool after_primary = false;
    for (const QByteArray& line : shown.output.split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.value(0) == "pub") {
            after_primary = true;
        } else if (fields.value(0) == "fpr" && after_primary) {
            keys.primary_fingerprints << QString::fromLatin1(fields.value(9)).toUpper();
            after_primary = false;
        } else if (fields.value(0) == "sub") {
            after_primary = false;
        }
    }
    if (keys.primary_fingerprints.isEmpty()) {
        keys.error = QStringLiteral("it holds no public key");
    }
    return keys;
}

// One refusing line, or one VALIDSIG by another primary key, settles the verdict at once, whatever
// good lines came before it. With several signatures, then, a single bad one refuses the whole.
SignatureVerdict verdict_from_status(const QByteArray& status, const QString& fingerprint) {
    bool good = false;
    bool valid = false;
    for (const QByteArray& line : status.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        // Lines without this mark are not status lines and count for nothing.
        if (fields.value(0) != "[GNUPG:]") {
            continue;
        }
        const QByteArray keyword = fields.value(1);
        for (const auto& refusal : kRefusals) {
            if (keyword == refusal[0]) {
                return {false, QString::fromLatin1(refusal[1]) + QStringLiteral(" (") +
                                   QString::fromLatin1(keyword) + QLatin1Char(')')};
            }
        }
        if (keyword == "GOODSIG") {
            good = true;
        } else if (keyword == "VALIDSIG") {
            // The last field is the fingerprint of the signing key's primary key.
            const QString primary = QString::fromLatin1(fields.value(11)).toUpper();
            // Both sides are put in upper case, so the case of the caller's hex digits does not
            // matter. Fields count from 0 with the mark itself, so the ten values after VALIDSIG
            // are fields 2 to 11; if the last is absent, value() gives an empty string and the
            // message shows "?".
            if (primary != fingerprint.toUpper()) {
                return {false,
                        QStringLiteral("signed by the key %1, not by %2")
                            .arg(primary.isEmpty() ? QStringLiteral("?") : primary, fingerprint)};
            }
            valid = true;
        }
    }
    // Both lines are needed, so empty output, or output with no signature in it, is refused here.
    if (!good || !valid) {
        return {false, QStringLiteral("gpgv reports no good signature by %1").arg(fingerprint)};
    }
    return {true, QString()};
}

SignatureVerdict check_detached_signature(const QString& armoured_key_file,
                                          const QString& fingerprint, const QByteArray& data,
                                          const QByteArray& signature) {
    QTemporaryDir home;
    if (!home.isValid()) {
        return {false,
                QStringLiteral("no temporary folder for the keyring: ") + home.errorString()};
    }
    const QString keyring = home.filePath(QStringLiteral("trusted.gpg"));
    const QString data_file = home.filePath(QStringLiteral("data"));
    const QString signature_file = home.filePath(QStringLiteral("data.sig"));
    if (!write_file(data_file, data) || !write_file(signature_file, signature)) {
        return {false, QStringLiteral("cannot write in ") + home.path()};
    }
    const ChildResult dearmor =
        run_child(QStringLiteral("gpg"),
                  {QStringLiteral("--batch"), QStringLiteral("--no-options"),
                   QStringLiteral("--homedir"), home.path(), QStringLiteral("--output"), keyring,
                   QStringLiteral("--dearmor"), QStringLiteral("--"), armoured_key_file},
                  kGpgTimeoutMs);
    if (!dearmor.succeeded()) {
        return {false, QStringLiteral("the trusted key cannot be read: ") +
                           last_line(dearmor, QStringLiteral("gpg"))};
    }
    // Status descriptor 1 is standard output, so the status lines arrive in verify.output, apart
    // from the messages for people on standard error. gpgv takes the signature first and the
    // signed file second.
    const ChildResult verify =
        run_child(QStringLiteral("gpgv"),
                  {QStringLiteral("--homedir"), home.path(), QStringLiteral("--keyring"), keyring,
                   QStringLiteral("--status-fd"), QStringLiteral("1"), QStringLiteral("--"),
                   signature_file, data_file},
                  kGpgTimeoutMs);
    // Judged before the status lines, since a run that was cut off may have written only some of
    // them.
    if (!verify.started || verify.timed_out) {
        return {false, last_line(verify, QStringLiteral("gpgv"))};
    }
    SignatureVerdict verdict = verdict_from_status(verify.output, fingerprint);
    // The exit status is looked at last and can only turn a good verdict into a bad one; a refusal
    // keeps its more exact reason from the status lines.
    if (verdict.good && !verify.succeeded()) {
        verdict = {false, last_line(verify, QStringLiteral("gpgv"))};
    }
    return verdict;
}

}  // namespace corvalt::platform
