// Reads the proxy variables and no_proxy strictly, as curl and yt-dlp read them.
#include "platform/proxy_setting.h"

#include <QUrl>
#include <algorithm>
#include <cstdlib>

namespace corvalt::platform {

namespace {

QByteArray variable(const char* name) {
    const char* value = std::getenv(name);
    return QByteArray(value ? value : "");
}

ProxyValue refused(const char* fault) {
    return {QString::fromLatin1(fault), {}};
}

bool is_port(const QString& text, quint16* port) {
    if (text.isEmpty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](QChar c) {
            return c.unicode() >= u'0' && c.unicode() <= u'9';
        })) {
        return false;
    }
    const uint number = text.toUInt();
    if (number == 0 || number > 65535) {
        return false;
    }
    *port = static_cast<quint16>(number);
    return true;
}

qsizetype authority_end(const QString& rest) {
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] == QLatin1Char('/') || rest[i] == QLatin1Char('?') ||
            rest[i] == QLatin1Char('#')) {
            return i;
        }
    }
    return rest.size();
}

// "host", "host:port", "[v6]" or "[v6]:port"; false when a bracket does not
// close, or anything but a port follows it.
bool split_host_port(const QString& authority, QString* host, std::optional<QString>* port) {
    qsizetype colon = authority.indexOf(QLatin1Char(':'));
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0) {
            return false;
        }
        colon = close + 1 < authority.size() ? close + 1 : -1;
        if (colon >= 0 && authority[colon] != QLatin1Char(':')) {
            return false;
        }
    }
    *host = colon >= 0 ? authority.left(colon) : authority;
    if (colon >= 0) {
        *port = authority.mid(colon + 1);
    }
    return true;
}

}  // namespace

ProxyValue read_proxy_value(const QByteArray& value) {
    const QString text = QString::fromUtf8(value.trimmed());
    QString scheme = QStringLiteral("http");  // no scheme: an HTTP proxy, as curl takes it
    QString rest = text;
    if (const qsizetype mark = text.indexOf(QLatin1String("://")); mark >= 0) {
        scheme = text.left(mark).toLower();
        rest = text.mid(mark + 3);
    }
    ProxyValue result;
    if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h")) {
        result.address.kind = ProxyAddress::Kind::Socks5;
    } else if (scheme == QLatin1String("https")) {
        // Plain CONNECT to it would send the login in the clear.
        return refused("it names an https:// proxy, which Corvalt cannot reach over TLS");
    } else if (scheme == QLatin1String("socks4") || scheme == QLatin1String("socks4a") ||
               scheme == QLatin1String("socks")) {
        return refused("it names a SOCKS4 proxy, and Corvalt speaks only SOCKS5");
    } else if (scheme != QLatin1String("http")) {
        return refused("Corvalt knows only http://, socks5:// and socks5h:// proxies");
    }

    // The authority ends where a path, a query or a fragment begins; a login
    // ends at its last "@".
    QString authority = rest.left(authority_end(rest));
    QString login;
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
        login = authority.left(at);
        authority = authority.mid(at + 1);
    }
    QString host;
    std::optional<QString> port;
    if (!split_host_port(authority, &host, &port)) {
        return refused("its host cannot be read");
    }
    QUrl parsed;
    parsed.setScheme(QStringLiteral("http"));
    parsed.setHost(host, QUrl::StrictMode);
    if (host.isEmpty() || !parsed.isValid() || parsed.host().isEmpty()) {
        return refused("its host cannot be read");
    }
    if (port && !is_port(*port, &result.address.port)) {
        return refused("its port is not a number from 1 to 65535");
    }
    result.address.host = parsed.host();
    const qsizetype colon = login.indexOf(QLatin1Char(':'));
    result.address.user = QUrl::fromPercentEncoding(login.left(colon).toUtf8());
    if (colon >= 0) {
        result.address.password = QUrl::fromPercentEncoding(login.mid(colon + 1).toUtf8());
    }
    return result;
}

bool no_proxy_names(const QString& host, const QByteArray& no_proxy) {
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
        if (!entry.isEmpty() && !host.isEmpty() &&
            (host == entry || host.endsWith(QLatin1Char('.') + entry))) {
            return true;
        }
    }
    return false;
}

ProxyEnvironment ProxyEnvironment::read() {
    ProxyEnvironment environment;
    environment.https_proxy = variable("https_proxy");
    if (environment.https_proxy.isEmpty()) {
        environment.https_proxy = variable("HTTPS_PROXY");
        environment.https_variable = QStringLiteral("HTTPS_PROXY");
    }
    environment.no_proxy = variable("no_proxy");
    if (environment.no_proxy.isEmpty()) {
        environment.no_proxy = variable("NO_PROXY");
    }
    std::vector<const char*> others{"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
    if (environment.https_variable == QLatin1String("https_proxy")) {
        others.insert(others.begin(), "HTTPS_PROXY");
    }
    for (const char* name : others) {
        if (QByteArray value = variable(name); !value.trimmed().isEmpty()) {
            environment.others.push_back({QString::fromLatin1(name), std::move(value)});
        }
    }
    return environment;
}

std::optional<ProxyFault> first_proxy_fault(const ProxyEnvironment& environment) {
    std::vector<ProxyVariable> set{{environment.https_variable, environment.https_proxy}};
    set.insert(set.end(), environment.others.begin(), environment.others.end());
    for (const ProxyVariable& each : set) {
        if (each.value.trimmed().isEmpty()) {
            continue;
        }
        if (QString fault = read_proxy_value(each.value).fault; !fault.isEmpty()) {
            return ProxyFault{each.name, std::move(fault)};
        }
    }
    return std::nullopt;
}

}  // namespace corvalt::platform
