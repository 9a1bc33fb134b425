#pragma once

#include <QByteArray>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QUrl>

namespace corvalt::platform {

// The proxy for `url` that `https_proxy` (an address such as
// "http://user:secret@proxy:3128" or "proxy:3128", or a socks5:// one) and
// `no_proxy` (host names, ".domain" suffixes, "*") give, as curl and yt-dlp
// read them; NoProxy when none applies. Only HTTPS goes through a proxy: the
// plain HTTP that the program takes is on loopback.
QNetworkProxy environment_proxy(const QUrl& url, const QByteArray& https_proxy,
                                const QByteArray& no_proxy);

// environment_proxy() with https_proxy (else HTTPS_PROXY) and no_proxy (else
// NO_PROXY) from the environment, for each request and each redirect.
class EnvironmentProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;
};

}  // namespace corvalt::platform
