// Picks the proxy for an address from https_proxy and no_proxy.
#include "platform/environment_proxy.h"

#include <QList>

namespace corvalt::platform {

ProxyChoice environment_proxy(const QUrl& url, const ProxyEnvironment& environment) {
    if (url.scheme() != QLatin1String("https") ||
        no_proxy_names(url.host().toLower(), environment.no_proxy)) {
        return {};
    }
    if (const auto refused = first_proxy_fault(environment)) {
        return {QNetworkProxy(QNetworkProxy::NoProxy), refused->fault, refused->variable};
    }
    if (environment.https_proxy.trimmed().isEmpty()) {
        return {};
    }
    const ProxyValue value = read_proxy_value(environment.https_proxy);
    const ProxyAddress& address = value.address;
    const auto type = address.kind == ProxyAddress::Kind::Socks5 ? QNetworkProxy::Socks5Proxy
                                                                 : QNetworkProxy::HttpProxy;
    return {
        QNetworkProxy(type, address.host, address.port, address.user, address.password), {}, {}};
}

QList<QNetworkProxy> EnvironmentProxyFactory::queryProxy(const QNetworkProxyQuery& query) {
    const ProxyChoice choice = environment_proxy(query.url(), environment_);
    if (!choice.fault.isEmpty()) {
        // Port 0 takes no connection. An empty list would mean "no proxy" to Qt.
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 0)};
    }
    return {choice.proxy};
}

}  // namespace corvalt::platform
