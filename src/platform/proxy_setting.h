// What the environment's proxy variables and no_proxy say, read as curl reads them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace corvalt::platform {

// A proxy address the program can speak to as written.
struct ProxyAddress {
    enum class Kind { Http, Socks5 };
    Kind kind = Kind::Http;
    QString host;
    quint16 port = 1080;  // when none is given, as curl takes it
    QString user;         // decoded
    QString password;     // decoded
};

// A proxy variable's value ("http://user:secret@proxy:3128", "proxy:3128",
// "socks5h://proxy:1080") read as curl and yt-dlp read it: the address, or
// why the program cannot honour it (an https:// or SOCKS4 proxy, a host or a
// port that does not parse). The fault never quotes the value: it may hold a
// password.
struct ProxyValue {
    QString fault;  // empty: `address` holds what the value names
    ProxyAddress address;
};
ProxyValue read_proxy_value(const QByteArray& value);

// Whether `no_proxy` (host names, ".domain" suffixes, "host:port", "*") names
// `host`, as curl reads it. An empty host is named by "*" alone.
bool no_proxy_names(const QString& host, const QByteArray& no_proxy);

// A proxy variable that is set: its name and its value.
struct ProxyVariable {
    QString name;
    QByteArray value;
};

// https_proxy (else HTTPS_PROXY) and no_proxy (else NO_PROXY), as the
// environment holds them when read(), with the other proxy variables that are
// set: the program's children read those too (yt-dlp and FFmpeg take
// http_proxy for plain HTTP, yt-dlp all_proxy for any address), so a value
// there that the program cannot honour is refused as one in https_proxy is.
struct ProxyEnvironment {
    QByteArray https_proxy;
    QString https_variable = QStringLiteral("https_proxy");  // the one the value came from
    QByteArray no_proxy;
    // HTTPS_PROXY beside a set https_proxy, http_proxy, HTTP_PROXY, all_proxy
    // and ALL_PROXY, those of them that are set, in that order.
    std::vector<ProxyVariable> others;

    static ProxyEnvironment read();
};

// The first variable of `environment` (https_proxy's first, then the others)
// whose value the program cannot honour as written, and why; nothing when
// every one that is set can be honoured.
struct ProxyFault {
    QString variable;
    QString fault;  // as read_proxy_value() says it
};
std::optional<ProxyFault> first_proxy_fault(const ProxyEnvironment& environment);

}  // namespace corvalt::platform
