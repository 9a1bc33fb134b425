// Refuses the proxy variables' values that the program cannot honour as written.
#include "tools/proxy_refusal.h"

namespace corvalt::tools {

QString proxy_refusal(const QString& variable, const QString& fault) {
    return QStringLiteral(
               "The proxy that %1 names cannot be used: %2. Nothing goes out while it is set. "
               "Fix: set %1 to an http:// or socks5:// proxy address, or unset it")
        .arg(variable, fault);
}

std::optional<QString> run_proxy_refusal(const platform::ProxyEnvironment& environment) {
    if (platform::no_proxy_names(QString(), environment.no_proxy)) {
        return std::nullopt;
    }
    const auto refused = platform::first_proxy_fault(environment);
    if (!refused) {
        return std::nullopt;
    }
    return proxy_refusal(refused->variable, refused->fault);
}

}  // namespace corvalt::tools
