#include "platform/environment_proxy.h"

#include <QList>
#include <cstdlib>

namespace corvalt::platform {

namespace {

QByteArray variable(const char* lower, const char* upper) {
    const char* value = std::getenv(lower);
    if (!value || !*value) {
        value = std::getenv(upper);
    }
    return QByteArray(value ? value : "");
}

bool bypassed(const QString& host, const QByteArray& no_proxy) {
    for (const QByteArray& item : no_proxy.split(',')) {
        QString entry = QString::fromUtf8(item.trimmed()).toLower();
        if (entry == QLatin1String("*")) {
            return true;
        }
        if (const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
            colon > 0 && !entry.contains(QLatin1Char(']')) && entry.count(QLatin1Char(':')) == 1) {
            entry.truncate(colon);  // "host:port": the host is what counts
        }
        while (entry.startsWith(QLatin1Char('.')) || entry.startsWith(QLatin1Char('*'))) {
            entry.remove(0, 1);
        }
        if (!entry.isEmpty() && (host == entry || host.endsWith(QLatin1Char('.') + entry))) {
            return true;
        }
    }
    return false;
}

}  // namespace

QNetworkProxy environment_proxy(const QUrl& url, const QByteArray& https_proxy,
                                const QByteArray& no_proxy) {
    const QByteArray value = https_proxy.trimmed();
    if (url.scheme() != QLatin1String("https") || value.isEmpty() ||
        bypassed(url.host().toLower(), no_proxy)) {
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }
    const QString text = QString::fromUtf8(value);
    const QUrl proxy(text.contains(QStringLiteral("://")) ? text
                                                          : QStringLiteral("http://") + text);
    const QString scheme = proxy.scheme().toLower();
    QNetworkProxy::ProxyType type = QNetworkProxy::HttpProxy;
    if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h")) {
        type = QNetworkProxy::Socks5Proxy;
    } else if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }
    if (!proxy.isValid() || proxy.host().isEmpty()) {
        return QNetworkProxy(QNetworkProxy::NoProxy);
    }
    // 1080 when no port is given, as curl takes it.
    return QNetworkProxy(type, proxy.host(), static_cast<quint16>(proxy.port(1080)),
                         proxy.userName(QUrl::FullyDecoded), proxy.password(QUrl::FullyDecoded));
}

QList<QNetworkProxy> EnvironmentProxyFactory::queryProxy(const QNetworkProxyQuery& query) {
    return {environment_proxy(query.url(), variable("https_proxy", "HTTPS_PROXY"),
                              variable("no_proxy", "NO_PROXY"))};
}

}  // namespace corvalt::platform
