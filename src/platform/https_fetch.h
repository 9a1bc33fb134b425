#pragma once

#include "platform/proxy_setting.h"

#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>

class QIODevice;

namespace corvalt::platform {

// Whether the program may fetch from `url`: HTTPS anywhere, plain HTTP only on
// a loopback host (a test server or a local mirror).
bool is_allowed_address(const QUrl& url);
// Whether a page at `from` may send the program on to `to`: an allowed
// address, and never from HTTPS down to plain HTTP.
bool is_allowed_redirect(const QUrl& from, const QUrl& to);

// When a request is given up on, beside a server that sends nothing for 30 s.
struct Deadline {
    int whole_ms = 0;  // the whole answer within this; 0: no such limit
    // At least `window_min_bytes` in every `window_ms` (0: no such floor), so
    // that a large file that keeps dripping ends too.
    int window_ms = 0;
    qint64 window_min_bytes = 0;
};

struct FetchResult {
    bool ok = false;
    QString error;  // why not, naming the address
    QUrl location;  // the redirect's target, for redirect_target()
    // No server answered at all: no network, a name that does not resolve, a
    // connection refused, reset or timed out.
    bool no_connection = false;
    bool too_slow = false;  // the answer missed its deadline
};

// Blocking HTTP(S) requests through Qt Network, for a worker thread: each call
// runs its own event loop on the calling thread, so it must never be called on
// the UI thread. Every redirect is checked by is_allowed_redirect(). HTTPS goes
// through the proxy that https_proxy names, unless no_proxy says otherwise; a
// value it cannot honour as written, in any proxy variable, fails every HTTPS
// request, redirects too, with the line that `refusal` makes of its variable
// and its fault.
class HttpsFetch {
public:
    using ProxyRefusal = std::function<QString(const QString& variable, const QString& fault)>;
    explicit HttpsFetch(ProxyRefusal refusal) : refusal_(std::move(refusal)) {}

    using Progress = std::function<void(qint64 received, qint64 total)>;
    using Started = std::function<void(qint64 total)>;  // total -1: unknown

    // Asks for `url` without following its redirect and gives the target.
    FetchResult redirect_target(const QUrl& url, const Deadline& deadline);
    // Writes the body at `url` into `out`, following redirects. Refuses a body
    // larger than `max_bytes`.
    FetchResult download(const QUrl& url, QIODevice& out, qint64 max_bytes,
                         const Deadline& deadline, const Started& on_start = {},
                         const Progress& on_progress = {});

    // Makes a call under way, and every later one, end soon with an error. Any thread.
    void cancel() { cancelled_ = true; }

private:
    // Why `url` must not be asked for at all, if so.
    QString refused_address(const QUrl& url, const ProxyEnvironment& proxies) const;
    QString proxy_refusal(const QUrl& url, const ProxyEnvironment& proxies) const;

    const ProxyRefusal refusal_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace corvalt::platform
