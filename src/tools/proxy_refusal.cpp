// Refuses the https_proxy values that the program cannot honour as written.
#include "tools/proxy_refusal.h"

namespace corvalt::tools {

QString proxy_refusal(const platform::ProxyEnvironment& environment, const QString& fault) {
    return QStringLiteral(
               "The proxy that %1 names cannot be used: %2. Nothing goes out while it is set. "
               "Fix: set %1 to an http:// or socks5:// proxy address, or unset it")
        .arg(environment.https_variable, fault);
}

std::optional<QString> run_proxy_refusal(const platform::ProxyEnvironment& environment) {
    if (environment.https_proxy.trimmed().isEmpty() ||
        platform::no_proxy_names(QString(), environment.no_proxy)) {
        return std::nullopt;
    }
    const platform::ProxyValue value = platform::read_proxy_value(environment.https_proxy);
    if (value.fault.isEmpty()) {
        return std::nullopt;
    }
    return proxy_refusal(environment, value.fault);
}

}  // namespace corvalt::tools
