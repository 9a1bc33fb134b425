// Fetches files over HTTPS for the program's own tools, with deadlines and proxies.
#include "platform/https_fetch.h"

#include "platform/environment_proxy.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <deque>
#include <memory>

namespace corvalt::platform {

namespace {

// A server that sends nothing for this long is given up on.
constexpr int kStallTimeoutMs = 30000;
// The cancel flag is a plain atomic that wakes no event loop, so it is polled; deadlines are
// checked at the same pace.
constexpr int kCancelPollMs = 100;
constexpr int kMaxRedirects = 10;

bool is_loopback_host(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QNetworkRequest request_for(const QUrl& url, QNetworkRequest::RedirectPolicy policy) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(kStallTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("corvalt"));
    return request;
}

bool is_connection_error(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
            return true;
        default:
            return false;
    }
}

// Runs the reply to its end on this thread's own event loop, aborting it once
// `cancelled` is set or it misses `deadline`; the reason for that comes back.
QString run_to_end(QNetworkReply* reply, const std::atomic<bool>& cancelled,
                   const Deadline& deadline, const std::function<qint64()>& received) {
    QEventLoop loop;
    // The reply's finished signal is the only way out of the loop. abort() raises it too, so
    // cancelling and missed deadlines end the same way.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    QString missed;
    std::deque<std::pair<qint64, qint64>> samples;  // (ms, bytes) over the last window
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, reply, [&] {
        // Leaves `missed` empty: a caller that must tell a cancelled fetch from a finished one has
        // to look at the flag or the reply's error.
        if (cancelled) {
            reply->abort();
            return;
        }
        const qint64 now = clock.elapsed();
        // A limit of 0 is no limit. Without `received`, as for a HEAD request, only the limit on
        // the whole answer applies.
        if (deadline.whole_ms > 0 && now >= deadline.whole_ms) {
            missed = QStringLiteral("no whole answer within %1 s").arg(deadline.whole_ms / 1000.0);
        } else if (deadline.window_ms > 0 && received) {
            const qint64 bytes = received();
            samples.emplace_back(now, bytes);
            // Keeps as the front the newest sample that is at least a window old. With a window of
            // 1000 ms at 1500 ms, samples at 300, 400, 500 and 600 lose the first two, and 500
            // becomes the base.
            while (samples.size() > 1 && samples[1].first <= now - deadline.window_ms) {
                samples.pop_front();
            }
            // Until a full window has passed since the first sample, nothing is judged: with that
            // sample at 100 ms and a window of 1000 ms, the first verdict falls at 1100 ms.
            if (samples.front().first <= now - deadline.window_ms &&
                bytes - samples.front().second < deadline.window_min_bytes) {
                missed = QStringLiteral("fewer than %1 bytes in %2 s")
                             .arg(deadline.window_min_bytes)
                             .arg(deadline.window_ms / 1000.0);
            }
        }
        if (!missed.isEmpty()) {
            reply->abort();
        }
    });
    poll.start(kCancelPollMs);
    // A reply that has already finished will not signal again, and the loop would wait forever.
    if (!reply->isFinished()) {
        loop.exec();
    }
    return missed;
}

void use_proxies(QNetworkAccessManager& network, const ProxyEnvironment& proxies) {
    network.setProxyFactory(new EnvironmentProxyFactory(proxies));  // owned by the manager
}

QString failure(const QUrl& url, const QString& why) {
    // toDisplayString() leaves out a password that the address carries.
    return url.toDisplayString() + QStringLiteral(": ") + why;
}

}  // namespace

bool is_allowed_address(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    if (url.scheme() == QLatin1String("https")) {
        return true;
    }
    return url.scheme() == QLatin1String("http") && is_loopback_host(url.host());
}

bool is_allowed_redirect(const QUrl& from, const QUrl& to) {
    // Once on HTTPS, a chain stays there: a redirect from HTTPS to plain HTTP on loopback is
    // refused, although that address may be asked for directly.
    return is_allowed_address(to) &&
           (from.scheme() != QLatin1String("https") || to.scheme() == QLatin1String("https"));
}

QString HttpsFetch::proxy_refusal(const QUrl& url, const ProxyEnvironment& proxies) const {
    const ProxyChoice choice = environment_proxy(url, proxies);
    return choice.fault.isEmpty() ? QString() : refusal_(choice.variable, choice.fault);
}

QString HttpsFetch::refused_address(const QUrl& url, const ProxyEnvironment& proxies) const {
    if (!is_allowed_address(url)) {
        return QStringLiteral("not an HTTPS or loopback address");
    }
    return proxy_refusal(url, proxies);
}

FetchResult HttpsFetch::redirect_target(const QUrl& url, const Deadline& deadline) {
    const ProxyEnvironment proxies = ProxyEnvironment::read();
    if (const QString refusal = refused_address(url, proxies); !refusal.isEmpty()) {
        return {false, failure(url, refusal), {}};
    }
    QNetworkAccessManager network;
    use_proxies(network, proxies);
    std::unique_ptr<QNetworkReply> reply(
        network.head(request_for(url, QNetworkRequest::ManualRedirectPolicy)));
    if (const QString missed = run_to_end(reply.get(), cancelled_, deadline, {});
        !missed.isEmpty()) {
        return {false, failure(url, missed), {}, false, true};
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (status < 300 || status >= 400 || target.isEmpty()) {
        const QString why = reply->error() != QNetworkReply::NoError
                                ? reply->errorString()
                                : QStringLiteral("no redirect (HTTP %1)").arg(status);
        return {false, failure(url, why), {}, is_connection_error(reply->error())};
    }
    const QUrl location = url.resolved(target);
    if (!is_allowed_redirect(url, location)) {
        return {false,
                failure(url, QStringLiteral("redirected to a refused address ") +
                                 location.toDisplayString()),
                {}};
    }
    return {true, QString(), location};
}

FetchResult HttpsFetch::download(const QUrl& url, QIODevice& out, qint64 max_bytes,
                                 const Deadline& deadline, const Started& on_start,
                                 const Progress& on_progress) {
    const ProxyEnvironment proxies = ProxyEnvironment::read();
    if (const QString refusal = refused_address(url, proxies); !refusal.isEmpty()) {
        return {false, failure(url, refusal), {}};
    }
    QNetworkAccessManager network;
    use_proxies(network, proxies);
    std::unique_ptr<QNetworkReply> reply(
        network.get(request_for(url, QNetworkRequest::UserVerifiedRedirectPolicy)));
    QString refused;
    qint64 written = 0;
    bool started = false;
    QUrl current = url;
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(),
                     [this, &refused, &reply, &current, &proxies](const QUrl& target) {
                         const QUrl next = current.resolved(target);
                         if (!is_allowed_redirect(current, next)) {
                             refused = QStringLiteral("redirected to a refused address ") +
                                       target.toDisplayString();
                         } else {
                             refused = proxy_refusal(next, proxies);
                         }
                         if (!refused.isEmpty()) {
                             reply->abort();
                             return;
                         }
                         current = next;
                         Q_EMIT reply->redirectAllowed();
                     });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        if (!started) {
            started = true;
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            const qint64 total = length.isValid() ? length.toLongLong() : -1;
            if (total > max_bytes) {
                refused = QStringLiteral("larger than %1 bytes").arg(max_bytes);
                reply->abort();
                return;
            }
            if (on_start) {
                on_start(total);
            }
        }
        const QByteArray chunk = reply->readAll();
        written += chunk.size();
        if (written > max_bytes) {
            refused = QStringLiteral("larger than %1 bytes").arg(max_bytes);
            reply->abort();
            return;
        }
        if (out.write(chunk) != chunk.size()) {
            refused = QStringLiteral("cannot write: ") + out.errorString();
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [&on_progress](qint64 received, qint64 total) {
                         if (on_progress) {
                             on_progress(received, total);
                         }
                     });
    const QString missed =
        run_to_end(reply.get(), cancelled_, deadline, [&written] { return written; });
    if (!missed.isEmpty()) {
        return {false, failure(url, missed), {}, false, true};
    }
    if (!refused.isEmpty()) {
        return {false, failure(url, refused), {}};
    }
    if (cancelled_) {
        return {false, failure(url, QStringLiteral("stopped")), {}};
    }
    if (reply->error() != QNetworkReply::NoError) {
        return {false, failure(url, reply->errorString()), {}, is_connection_error(reply->error())};
    }
    // What arrived with the finish, after the last readyRead.
    const QByteArray rest = reply->readAll();
    if (written + rest.size() > max_bytes || out.write(rest) != rest.size()) {
        return {false, failure(url, QStringLiteral("cannot write the rest")), {}};
    }
    return {true, QString(), {}};
}

}  // namespace corvalt::platform
