#pragma once

#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>

class QIODevice;

namespace corvalt::platform {

// Whether the program may fetch from `url`: HTTPS anywhere, plain HTTP only on
// a loopback host (a test server or a local mirror).
bool is_allowed_address(const QUrl& url);

struct FetchResult {
    bool ok = false;
    QString error;  // why not, naming the address
    QUrl location;  // the redirect's target, for redirect_target()
};

// Blocking HTTP(S) requests through Qt Network, for a worker thread: each call
// runs its own event loop on the calling thread, so it must never be called on
// the UI thread. Every redirect is checked by is_allowed_address().
class HttpsFetch {
public:
    using Progress = std::function<void(qint64 received, qint64 total)>;
    using Started = std::function<void(qint64 total)>;  // total -1: unknown

    // Asks for `url` without following its redirect and gives the target.
    FetchResult redirect_target(const QUrl& url);
    // Writes the body at `url` into `out`, following redirects. Refuses a body
    // larger than `max_bytes`.
    FetchResult download(const QUrl& url, QIODevice& out, qint64 max_bytes,
                         const Started& on_start = {}, const Progress& on_progress = {});

    // Makes a call under way, and every later one, end soon with an error. Any thread.
    void cancel() { cancelled_ = true; }

private:
    std::atomic<bool> cancelled_{false};
};

}  // namespace corvalt::platform
