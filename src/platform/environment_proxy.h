#pragma once

#include "platform/proxy_setting.h"

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QString>
#include <QUrl>

namespace corvalt::platform {

// The proxy for one address, or why nothing may go there.
struct ProxyChoice {
    QNetworkProxy proxy{QNetworkProxy::NoProxy};
    // Not empty: a proxy variable names a proxy the program cannot honour as
    // written, and the address must not be reached at all, neither through it
    // nor around it. Why, as read_proxy_value() says it, never quoting the value.
    QString fault;
    QString variable;  // the one with the fault
};

// The proxy for `url` that the environment's https_proxy and no_proxy give, as
// curl and yt-dlp read them; NoProxy when none applies. Only HTTPS goes
// through a proxy: the plain HTTP that the program takes is on loopback. While
// any proxy variable holds a value it cannot honour, no HTTPS address that
// no_proxy leaves to the proxies may be reached (see first_proxy_fault()).
ProxyChoice environment_proxy(const QUrl& url, const ProxyEnvironment& environment);

// environment_proxy() with one reading of the environment, for each request
// and each redirect of one fetch. An address that it refuses gets a proxy that
// cannot be reached, so that no request made without asking goes around it.
class EnvironmentProxyFactory : public QNetworkProxyFactory {
public:
    explicit EnvironmentProxyFactory(ProxyEnvironment environment)
        : environment_(std::move(environment)) {}
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;

private:
    const ProxyEnvironment environment_;
};

}  // namespace corvalt::platform
