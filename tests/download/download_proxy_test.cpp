// Every proxy variable that a run's children read goes through the program's
// own check: a value it cannot honour ends the run before anything goes out,
// with both Debian's and a current yt-dlp on PATH.
#include "support/text.h"
#include "ytdlp_version_test.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using corvalt::test::q;
using corvalt::test::ScopedEnv;
using corvalt::test::VersionedRunTest;

using ProxyVariablesTest = VersionedRunTest;

// The proxy is a loopback listener that notes every connection it takes; the
// feed is plain HTTP on loopback, which yt-dlp would send through http_proxy
// or all_proxy as readily as through https_proxy.
TEST_P(ProxyVariablesTest, ASocks4ValueInAnyOfThemEndsTheRunNamingIt) {
    if (QStandardPaths::findExecutable(q("python3")).isEmpty()) {
        GTEST_SKIP() << "python3 is not on PATH";
    }
    QTemporaryDir proxy_root;
    corvalt::test::LoopbackServer proxy(q(CORVALT_SOURCE_DIR "/tests/tools/proxy_server.py"), 120);
    QString error;
    ASSERT_TRUE(proxy.start(proxy_root.path(), &error)) << error.toStdString();
    const auto connections = [&proxy_root] {
        QFile file(QDir(proxy_root.path()).filePath(q("connections.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    feed->add_audio(q("One"));
    feed->write_feed(q("feed.xml"), q("Proxied"), {{q("One"), q("One.ogg")}});
    const std::string value = "socks4://127.0.0.1:" + std::to_string(proxy.port());
    const char* const variables[] = {"http_proxy", "HTTP_PROXY",  "all_proxy",
                                     "ALL_PROXY",  "https_proxy", "HTTPS_PROXY"};
    for (const char* variable : variables) {
        SCOPED_TRACE(variable);
        std::vector<std::unique_ptr<ScopedEnv>> set;
        for (const char* other : variables) {
            set.push_back(std::make_unique<ScopedEnv>(
                other, std::string_view(other) == variable ? std::optional(value) : std::nullopt));
        }
        for (const char* no_proxy : {"no_proxy", "NO_PROXY"}) {
            set.push_back(std::make_unique<ScopedEnv>(no_proxy, std::nullopt));
        }
        feed->forget_requests();
        app->log_text->clear();
        run_download(feed->url(q("feed.xml")));
        EXPECT_EQ(log_lines(),
                  QStringList({q("Initializing..."),
                               q("Error: The proxy that %1 names cannot be used: it names a SOCKS4 "
                                 "proxy, and Corvalt speaks only SOCKS5. Nothing goes out while "
                                 "it is set. Fix: set %1 to an http:// or socks5:// proxy "
                                 "address, or unset it")
                                   .arg(q(variable))}));
        EXPECT_EQ(connections(), 0);
        EXPECT_TRUE(feed->requests().empty());
        EXPECT_EQ(names_in(save_root.root()), std::set<std::string>());
    }
}

INSTANTIATE_TEST_SUITE_P(Ytdlp, ProxyVariablesTest,
                         ::testing::Values(corvalt::test::YtdlpVersion::Debian,
                                           corvalt::test::YtdlpVersion::Current),
                         corvalt::test::version_name);

}  // namespace
