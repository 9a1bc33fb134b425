#pragma once

#include <QProcess>
#include <QString>

namespace corvalt::test {

// One of the tests' Python servers (they share loopback_server.py) on
// 127.0.0.1: `python3 script --root root --lifetime seconds`, which prints its
// port first. Stopped with the object, and by itself once its lifetime is over.
class LoopbackServer {
public:
    LoopbackServer(QString script, int lifetime_seconds)
        : script_(std::move(script)), lifetime_seconds_(lifetime_seconds) {}
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Serves the files below `root`, on `port` when it is not 0 (the script
    // then takes --port); false, with the reason in `error`, when it did not
    // start or gave no port.
    bool start(const QString& root, QString* error, int port = 0);
    void stop();
    int port() const { return port_; }

private:
    QString script_;
    int lifetime_seconds_;
    QProcess process_;
    int port_ = 0;
};

}  // namespace corvalt::test
