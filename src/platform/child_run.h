#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace corvalt::platform {

// How a short-lived helper child ended, with everything it wrote.
struct ChildResult {
    bool started = false;
    bool timed_out = false;
    int exit_code = -1;  // -1 when it did not exit by itself
    QString start_error;
    QByteArray output;  // standard output
    QByteArray errors;  // standard error
    bool succeeded() const { return started && !timed_out && exit_code == 0; }
};

// Runs `program` with `arguments` (never through a shell), no input, and waits
// at most `timeout_ms`; a child that takes longer is killed. For the tools'
// checks (gpg, smoke tests), never for a download.
ChildResult run_child(const QString& program, const QStringList& arguments, int timeout_ms);

}  // namespace corvalt::platform
