// How the program's own downloads reach a server: which redirects it follows,
// and the proxy the environment names, through a proxy on 127.0.0.1.
#include "platform/environment_proxy.h"
#include "platform/https_fetch.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "support/text.h"
#include "tools/proxy_refusal.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using corvalt::test::q;

// The proxy server of these tests, on loopback, and the logs it keeps of what
// reached it: one line for each request it was asked to pass on, and for each
// connection made to it.
class ProxyServer {
public:
    bool start(QString* error) { return server_.start(root_.path(), error); }
    int port() const { return server_.port(); }
    QStringList requests() const {
        return QString::fromUtf8(log(q("requests.log")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    qsizetype connections() const { return log(q("connections.log")).count('\n'); }

private:
    QByteArray log(const QString& name) const {
        QFile file(QDir(root_.path()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir root_;
    corvalt::test::LoopbackServer server_{q(CORVALT_SOURCE_DIR "/tests/tools/proxy_server.py"), 60};
};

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

corvalt::platform::ProxyChoice proxy_for(const char* url, const char* https_proxy,
                                         const char* no_proxy = "") {
    return corvalt::platform::environment_proxy(QUrl(q(url)),
                                                {https_proxy, q("https_proxy"), no_proxy, {}});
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
        {"https://github.com/x", " HTTP://Proxy.LAN:3128/ ", "", http, "proxy.lan", 3128},
        {"https://github.com/x", "http://[::1]:3128", "", http, "::1", 3128},
        {"https://github.com/x", "socks5h://proxy.lan:1081", "", QNetworkProxy::Socks5Proxy,
         "proxy.lan", 1081},
        {"https://github.com/x", "http://proxy.lan:3128", "github.com", none, "", 0},
        {"https://api.github.com/x", "http://proxy.lan:3128", ".github.com", none, "", 0},
        {"https://api.github.com/x", "http://proxy.lan:3128", "github.com:443", none, "", 0},
        {"https://github.com/x", "http://proxy.lan:3128", "*", none, "", 0},
        {"https://notgithub.com/x", "http://proxy.lan:3128", "github.com", http, "proxy.lan", 3128},
        // The only plain HTTP taken is on loopback.
        {"http://127.0.0.1:8000/x", "http://proxy.lan:3128", "", none, "", 0},
        // A value that cannot be honoured matters only where a proxy would be taken.
        {"https://github.com/x", "socks4://proxy.lan:1080", "github.com", none, "", 0},
        {"http://127.0.0.1:8000/x", "https://proxy.lan:3128", "", none, "", 0},
    };
    for (const Case& c : cases) {
        const auto choice = proxy_for(c.url, c.https_proxy, c.no_proxy);
        EXPECT_EQ(choice.fault, QString()) << c.https_proxy;
        EXPECT_EQ(choice.proxy.type(), c.type)
            << c.url << " " << c.https_proxy << " " << c.no_proxy;
        if (c.type != none) {
            EXPECT_EQ(choice.proxy.hostName(), q(c.host)) << c.https_proxy;
            EXPECT_EQ(choice.proxy.port(), c.port) << c.https_proxy;
        }
    }
    const QNetworkProxy with_login =
        proxy_for("https://github.com/x", "http://me:s%40cret@proxy.lan:3128").proxy;
    EXPECT_EQ(with_login.user(), q("me"));
    EXPECT_EQ(with_login.password(), q("s@cret"));
}

TEST(EnvironmentProxy, AValueItCannotHonourAsWrittenIsRefusedWithoutQuotingIt) {
    struct Case {
        const char* https_proxy;
        const char* fault;
    };
    const char* const tls = "an https:// proxy";
    const char* const socks4 = "a SOCKS4 proxy";
    const char* const host = "its host cannot be read";
    const char* const port = "its port is not a number from 1 to 65535";
    const Case cases[] = {
        {"https://me:s3cret@proxy.lan:3128", tls},
        {"socks4://me:s3cret@proxy.lan:1080", socks4},
        {"socks4a://proxy.lan:1080", socks4},
        {"socks://proxy.lan:1080", socks4},
        {"ftp://proxy.lan:21", "Corvalt knows only"},
        {"http://me:s3cret@proxy.lan:99999", port},
        {"proxy.lan:0", port},
        {"proxy.lan:31a8", port},
        {"proxy.lan:", port},
        {"proxy.lan:3128:1", port},
        {"http://me:s3cret@proxy lan:3128", host},
        {"http://:3128", host},
        {"http://[::1:3128", host},
        {"http://[::1]x:3128", host},
    };
    for (const Case& c : cases) {
        const auto choice = proxy_for("https://github.com/x", c.https_proxy);
        const QString refusal = corvalt::tools::proxy_refusal(choice.variable, choice.fault);
        EXPECT_TRUE(refusal.startsWith(q("The proxy that https_proxy names cannot be used")))
            << c.https_proxy << ": " << refusal.toStdString();
        EXPECT_TRUE(choice.fault.contains(q(c.fault))) << refusal.toStdString();
        for (const char* secret : {"s3cret", "proxy.lan", "proxy lan"}) {
            EXPECT_FALSE(refusal.contains(q(secret))) << refusal.toStdString();
        }
        // A download run reads the same value for hosts it cannot know in
        // advance, so only "no proxy anywhere" exempts it.
        const corvalt::platform::ProxyEnvironment environment{
            c.https_proxy, q("HTTPS_PROXY"), "github.com", {}};
        const auto run_refusal = corvalt::tools::run_proxy_refusal(environment);
        ASSERT_TRUE(run_refusal) << c.https_proxy;
        EXPECT_TRUE(run_refusal->startsWith(q("The proxy that HTTPS_PROXY names cannot be used")));
        EXPECT_EQ(corvalt::tools::run_proxy_refusal({c.https_proxy, q("https_proxy"), "*", {}}),
                  std::nullopt);
    }
    EXPECT_EQ(
        corvalt::tools::run_proxy_refusal({"http://proxy.lan:3128", q("https_proxy"), "", {}}),
        std::nullopt);
}

TEST(EnvironmentProxy, TheProgramsOwnDownloadsGoThroughIt) {
    if (QStandardPaths::findExecutable(q("python3")).isEmpty()) {
        GTEST_SKIP() << "python3 is not on PATH";
    }
    ProxyServer proxy;
    QString error;
    ASSERT_TRUE(proxy.start(&error)) << error.toStdString();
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
        const qsizetype before = proxy.requests().size();
        QByteArray body;
        QBuffer buffer(&body);
        buffer.open(QIODevice::WriteOnly);
        corvalt::platform::HttpsFetch fetch{corvalt::tools::proxy_refusal};
        const auto result = fetch.download(QUrl(q("https://tools.invalid/public.key")), buffer,
                                           1024, corvalt::platform::Deadline{20000, 0, 0});
        EXPECT_FALSE(result.ok);  // the proxy refuses, or the name does not resolve
        const QStringList asked = proxy.requests().mid(before);
        EXPECT_EQ(asked,
                  c.through_proxy ? QStringList{q("CONNECT tools.invalid:443")} : QStringList())
            << result.error.toStdString();
    }
}

TEST(EnvironmentProxy, AValueItCannotHonourLetsNothingOutThroughItOrAroundIt) {
    if (QStandardPaths::findExecutable(q("python3")).isEmpty()) {
        GTEST_SKIP() << "python3 is not on PATH";
    }
    ProxyServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    // The server is the proxy that each value names and the HTTPS address
    // asked for alike: a connection through the proxy or around it shows.
    const std::string at = "127.0.0.1:" + std::to_string(server.port());
    const QString direct = q("https://") + QString::fromStdString(at) + q("/public.key");
    const QString redirected = q("http://") + QString::fromStdString(at) + q("/to/") + direct;
    struct Case {
        std::string https_proxy;
        QString url;
        qsizetype connections;  // the plain HTTP on loopback asks no proxy; -1: some
        bool refused;
    };
    const Case cases[] = {
        {"http://" + at, direct, -1, false},  // the server sees it where a request goes out
        {"https://me:s3cret@" + at, direct, 0, true},
        {"socks4://" + at, direct, 0, true},
        {"127.0.0.1:99999", direct, 0, true},
        {"http://127.0.0.1 " + at, direct, 0, true},
        {"socks://me:s3cret@" + at, redirected, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.https_proxy + " for " + c.url.toStdString());
        const corvalt::test::ScopedEnv lower("https_proxy", c.https_proxy);
        const corvalt::test::ScopedEnv upper("HTTPS_PROXY", std::nullopt);
        const corvalt::test::ScopedEnv no_proxy("no_proxy", std::nullopt);
        const corvalt::test::ScopedEnv upper_no_proxy("NO_PROXY", std::nullopt);
        const qsizetype before = server.connections();
        QByteArray body;
        QBuffer buffer(&body);
        buffer.open(QIODevice::WriteOnly);
        corvalt::platform::HttpsFetch fetch{corvalt::tools::proxy_refusal};
        const auto result =
            fetch.download(QUrl(c.url), buffer, 1024, corvalt::platform::Deadline{20000, 0, 0});
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error.contains(q("The proxy that https_proxy names cannot be used")),
                  c.refused)
            << result.error.toStdString();
        EXPECT_FALSE(result.error.contains(q("s3cret"))) << result.error.toStdString();
        if (c.connections < 0) {
            EXPECT_GT(server.connections() - before, 0);
        } else {
            EXPECT_EQ(server.connections() - before, c.connections);
        }
        if (c.refused && c.url == direct) {
            const auto asked =
                fetch.redirect_target(QUrl(c.url), corvalt::platform::Deadline{20000, 0, 0});
            EXPECT_FALSE(asked.ok);
            EXPECT_TRUE(asked.error.contains(q("cannot be used"))) << asked.error.toStdString();
            EXPECT_EQ(server.connections() - before, 0);
        }
    }
}

// The program's children read every proxy variable, so a value it cannot
// honour in any one of them lets none of its own requests out either.
TEST(EnvironmentProxy, EachProxyVariableGoesThroughTheOneCheck) {
    if (QStandardPaths::findExecutable(q("python3")).isEmpty()) {
        GTEST_SKIP() << "python3 is not on PATH";
    }
    ProxyServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    const std::string at = "127.0.0.1:" + std::to_string(server.port());
    const std::string refused = "socks4://" + at;
    const char* const variables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy",
                                     "HTTP_PROXY",  "all_proxy",   "ALL_PROXY"};
    struct Case {
        const char* variable;     // holds the refused value
        bool beside_https_proxy;  // https_proxy holds a value the program takes
    };
    std::vector<Case> cases;
    for (const char* variable : variables) {
        cases.push_back({variable, false});
    }
    // yt-dlp reads the upper-case one too, whatever the lower-case one says.
    cases.push_back({"HTTPS_PROXY", true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable + std::string(c.beside_https_proxy ? " beside https_proxy" : ""));
        std::vector<std::unique_ptr<corvalt::test::ScopedEnv>> environment;
        for (const char* other : variables) {
            std::optional<std::string> value;
            if (std::string_view(other) == c.variable) {
                value = refused;
            } else if (c.beside_https_proxy && std::string_view(other) == "https_proxy") {
                value = "http://" + at;
            }
            environment.push_back(std::make_unique<corvalt::test::ScopedEnv>(other, value));
        }
        for (const char* no_proxy : {"no_proxy", "NO_PROXY"}) {
            environment.push_back(
                std::make_unique<corvalt::test::ScopedEnv>(no_proxy, std::nullopt));
        }
        QByteArray body;
        QBuffer buffer(&body);
        buffer.open(QIODevice::WriteOnly);
        corvalt::platform::HttpsFetch fetch{corvalt::tools::proxy_refusal};
        const auto result = fetch.download(QUrl(QString::fromStdString("https://" + at + "/key")),
                                           buffer, 1024, corvalt::platform::Deadline{20000, 0, 0});
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(
            result.error.contains(q("The proxy that %1 names cannot be used").arg(q(c.variable))))
            << result.error.toStdString();
        EXPECT_EQ(server.connections(), 0);
    }
}

}  // namespace
