// How the program's own downloads reach a server: which redirects it follows,
// and the proxy the environment names, through a proxy on 127.0.0.1.
#include "platform/environment_proxy.h"
#include "platform/https_fetch.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

using corvalt::test::q;

TEST(HttpsFetch, NoRedirectLeadsFromHttpsDownToPlainHttp) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    const Case cases[] = {
        {"https://github.com/x", "https://objects.example.net/y", true},
        {"http://127.0.0.1:8000/x", "http://127.0.0.1:8000/y", true},
        {"http://127.0.0.1:8000/x", "https://github.com/y", true},
        {"https://github.com/x", "http://127.0.0.1:8000/y", false},
        {"https://github.com/x", "http://localhost/y", false},
        {"https://github.com/x", "http://github.com/y", false},
        {"http://127.0.0.1:8000/x", "http://example.org/y", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(corvalt::platform::is_allowed_redirect(QUrl(q(c.from)), QUrl(q(c.to))), c.allowed)
            << c.from << " -> " << c.to;
    }
}

TEST(EnvironmentProxy, HttpsGoesThroughTheNamedProxyUnlessNoProxyNamesTheHost) {
    struct Case {
        const char* url;
        const char* https_proxy;
        const char* no_proxy;
        QNetworkProxy::ProxyType type;
        const char* host;
        int port;
    };
    const auto none = QNetworkProxy::NoProxy;
    const auto http = QNetworkProxy::HttpProxy;
    const Case cases[] = {
        {"https://github.com/x", "", "", none, "", 0},
        {"https://github.com/x", "http://proxy.lan:3128", "", http, "proxy.lan", 3128},
        {"https://github.com/x", "proxy.lan:3128", "", http, "proxy.lan", 3128},
        {"https://github.com/x", "http://proxy.lan", "", http, "proxy.lan", 1080},
        {"https://github.com/x", "socks5h://proxy.lan:1081", "", QNetworkProxy::Socks5Proxy,
         "proxy.lan", 1081},
        {"https://github.com/x", "http://proxy.lan:3128", "github.com", none, "", 0},
        {"https://api.github.com/x", "http://proxy.lan:3128", ".github.com", none, "", 0},
        {"https://api.github.com/x", "http://proxy.lan:3128", "github.com:443", none, "", 0},
        {"https://github.com/x", "http://proxy.lan:3128", "*", none, "", 0},
        {"https://notgithub.com/x", "http://proxy.lan:3128", "github.com", http, "proxy.lan", 3128},
        {"https://github.com/x", "ftp://proxy.lan:21", "", none, "", 0},
        // The only plain HTTP taken is on loopback.
        {"http://127.0.0.1:8000/x", "http://proxy.lan:3128", "", none, "", 0},
    };
    for (const Case& c : cases) {
        const QNetworkProxy proxy =
            corvalt::platform::environment_proxy(QUrl(q(c.url)), c.https_proxy, c.no_proxy);
        EXPECT_EQ(proxy.type(), c.type) << c.url << " " << c.https_proxy << " " << c.no_proxy;
        if (c.type != none) {
            EXPECT_EQ(proxy.hostName(), q(c.host)) << c.https_proxy;
            EXPECT_EQ(proxy.port(), c.port) << c.https_proxy;
        }
    }
    const QNetworkProxy with_login = corvalt::platform::environment_proxy(
        QUrl(q("https://github.com/x")), "http://me:s%40cret@proxy.lan:3128", "");
    EXPECT_EQ(with_login.user(), q("me"));
    EXPECT_EQ(with_login.password(), q("s@cret"));
}

TEST(EnvironmentProxy, TheProgramsOwnDownloadsGoThroughIt) {
    if (QStandardPaths::findExecutable(q("python3")).isEmpty()) {
        GTEST_SKIP() << "python3 is not on PATH";
    }
    QTemporaryDir root;
    corvalt::test::LoopbackServer proxy(q(CORVALT_SOURCE_DIR "/tests/tools/proxy_server.py"), 60);
    QString error;
    ASSERT_TRUE(proxy.start(root.path(), &error)) << error.toStdString();
    const auto proxy_log = [&root] {
        QFile file(QDir(root.path()).filePath(q("requests.log")));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
    struct Case {
        const char* name;
        const char* lower;
        const char* upper;
        const char* no_proxy;
        bool through_proxy;
    };
    const Case cases[] = {
        {"https_proxy", address.c_str(), nullptr, nullptr, true},
        {"HTTPS_PROXY", nullptr, address.c_str(), nullptr, true},
        {"no_proxy names the host", address.c_str(), nullptr, "tools.invalid", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const corvalt::test::ScopedEnv lower(
            "https_proxy", c.lower ? std::optional<std::string>(c.lower) : std::nullopt);
        const corvalt::test::ScopedEnv upper(
            "HTTPS_PROXY", c.upper ? std::optional<std::string>(c.upper) : std::nullopt);
        const corvalt::test::ScopedEnv no_proxy(
            "no_proxy", c.no_proxy ? std::optional<std::string>(c.no_proxy) : std::nullopt);
        const qsizetype before = proxy_log().size();
        QByteArray body;
        QBuffer buffer(&body);
        buffer.open(QIODevice::WriteOnly);
        corvalt::platform::HttpsFetch fetch;
        const auto result = fetch.download(QUrl(q("https://tools.invalid/public.key")), buffer,
                                           1024, corvalt::platform::Deadline{20000, 0, 0});
        EXPECT_FALSE(result.ok);  // the proxy refuses, or the name does not resolve
        const QStringList asked = proxy_log().mid(before);
        EXPECT_EQ(asked,
                  c.through_proxy ? QStringList{q("CONNECT tools.invalid:443")} : QStringList())
            << result.error.toStdString();
    }
}

}  // namespace
