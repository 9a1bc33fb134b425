// Runs a short-lived helper program and collects what it wrote.
#include "platform/child_run.h"

#include <QProcess>

namespace corvalt::platform {

ChildResult run_child(const QString& program, const QStringList& arguments, int timeout_ms) {
    ChildResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    // The timeout counts anew for the start, the run and the wait after a kill, so 1000 ms can
    // block for about 3 s.
    if (!process.waitForStarted(timeout_ms)) {
        result.start_error = process.errorString();
        return result;
    }
    result.started = true;
    if (!process.waitForFinished(timeout_ms)) {
        result.timed_out = true;
        process.kill();
        process.waitForFinished(timeout_ms);
    }
    // QProcess gathers both streams while it waits, so what a killed child wrote before its end is
    // returned too.
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    // After a timeout or a crash exit_code stays -1.
    if (!result.timed_out && process.exitStatus() == QProcess::NormalExit) {
        result.exit_code = process.exitCode();
    }
    return result;
}

}  // namespace corvalt::platform
