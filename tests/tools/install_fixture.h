#pragma once

// A check of our own tools against a release server on 127.0.0.1, signed with
// keys the test makes.
#include "platform/https_fetch.h"
#include "release_fixture.h"
#include "support/text.h"
#include "tools/proxy_refusal.h"
#include "tools/tool_check.h"

#include <QDateTime>
#include <set>
#include <string>

namespace corvalt::test {

class ToolsInstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // SigningKey's constructor throws when gpg cannot run, so no key is made unless the
        // programs are there.
        if (!corvalt::test::missing_release_tools()) {
            trusted = new corvalt::test::SigningKey;
            stranger = new corvalt::test::SigningKey;
        }
    }
    static void TearDownTestSuite() {
        delete trusted;
        delete stranger;
    }

    void SetUp() override {
        // The skip returns from SetUp before `*trusted` is dereferenced below.
        if (const auto missing = corvalt::test::missing_release_tools()) {
            GTEST_SKIP() << missing->toStdString();
        }
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        // Must follow server.start(): the environment stores addresses with the port in them, and
        // the port is 0 until then.
        env = std::make_unique<corvalt::test::ToolsEnvironment>(home, server, *trusted);
        server.publish_deno(q("v2.5.6"), corvalt::test::deno_archive(q("2.5.6")));
    }

    corvalt::tools::CheckReport check() {
        corvalt::tools::InstallEvents events;
        events.installing = [] {};
        events.status = [this](const QString& line) { status << line; };
        events.progress = [](double) {};
        events.notice = [this](const QString& line) { notices << line; };
        corvalt::platform::HttpsFetch fetch{corvalt::tools::proxy_refusal};
        return corvalt::tools::run_check(env->settings(), fetch, events,
                                         QDateTime::currentDateTimeUtc());
    }

    // A stand-in yt-dlp that leaves `marker` behind when anything runs it.
    QByteArray ytdlp(const QString& version, const std::filesystem::path& marker = {},
                     bool broken = false) {
        corvalt::test::YtdlpStandIn stand_in{version, true, broken, QString(), QString()};
        if (!marker.empty()) {
            stand_in.record = QString::fromStdString(marker.string());
        }
        return stand_in.script();
    }

    // The folder's names apart from the lock and the record, which stay.
    std::set<std::string> tool_files() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(env->folder())) {
            if (entry.path().filename() != ".lock" && entry.path().filename() != "verified") {
                names.insert(entry.path().filename().string());
            }
        }
        return names;
    }

    static inline corvalt::test::SigningKey* trusted = nullptr;
    static inline corvalt::test::SigningKey* stranger = nullptr;
    corvalt::test::TempTree home;
    corvalt::test::ReleaseServer server;
    // Declared after `home` and `server` and so destroyed before them: the variables are restored
    // while the folder and the server still exist.
    std::unique_ptr<corvalt::test::ToolsEnvironment> env;
    QStringList status;
    QStringList notices;
};

}  // namespace corvalt::test
