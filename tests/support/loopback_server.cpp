// Starts one of the tests' Python servers on 127.0.0.1.
#include "support/loopback_server.h"

#include <QFileInfo>

namespace corvalt::test {

// Runs the script and learns its port from the first line it prints. With `port` 0 no --port is
// passed, and whatever positive number comes back is taken.
bool LoopbackServer::start(const QString& root, QString* error, int port) {
    const QString name = QFileInfo(script_).fileName();
    process_.setProgram(QStringLiteral("python3"));
    QStringList arguments = {script_, QStringLiteral("--root"), root, QStringLiteral("--lifetime"),
                             QString::number(lifetime_seconds_)};
    if (port > 0) {
        arguments << QStringLiteral("--port") << QString::number(port);
    }
    process_.setArguments(arguments);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    if (!process_.waitForStarted(5000)) {
        *error = name + QStringLiteral(" did not start: ") + process_.errorString();
        return false;
    }
    // waitForReadyRead() can return with half a line, so the loop goes on until a whole one is
    // there. The 10 seconds apply to each wait, not to the sum.
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(10000)) {
            *error = name + QStringLiteral(" gave no port");
            return false;
        }
    }
    port_ = process_.readLine().trimmed().toInt();
    // toInt() gives 0 for text that is no number, which fails here too; asked for 8080, an answer
    // of 8081 also fails.
    if (port_ <= 0 || (port > 0 && port_ != port)) {
        *error = name + QStringLiteral(" is not on port %1").arg(port);
        return false;
    }
    return true;
}

void LoopbackServer::stop() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

}  // namespace corvalt::test
