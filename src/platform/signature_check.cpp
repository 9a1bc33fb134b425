#include "platform/signature_check.h"

#include "platform/child_run.h"

#include <QTemporaryDir>

namespace corvalt::platform {

namespace {

constexpr int kGpgTimeoutMs = 30000;

// The last line a failed gpg or gpgv wrote, which says why.
QString last_line(const ChildResult& result, const QString& program) {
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

}  // namespace

SignatureVerdict check_detached_signature(const QString& armoured_key_file,
                                          const QString& data_file, const QString& signature_file) {
    QTemporaryDir home;
    if (!home.isValid()) {
        return {false,
                QStringLiteral("no temporary folder for the keyring: ") + home.errorString()};
    }
    const QString keyring = home.filePath(QStringLiteral("trusted.gpg"));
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
    const ChildResult verify =
        run_child(QStringLiteral("gpgv"),
                  {QStringLiteral("--homedir"), home.path(), QStringLiteral("--keyring"), keyring,
                   QStringLiteral("--"), signature_file, data_file},
                  kGpgTimeoutMs);
    if (!verify.succeeded()) {
        return {false, last_line(verify, QStringLiteral("gpgv"))};
    }
    return {true, QString()};
}

}  // namespace corvalt::platform
