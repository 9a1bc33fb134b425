// The tools subsystem's pure rules: addresses, tags, sums, versions, which
// yt-dlp a run uses, and what the log says when it goes without ours.
#include "platform/signature_check.h"
#include "platform/staged_file.h"
#include "release_fixture.h"
#include "support/current_ytdlp.h"
#include "support/qt_printers.h"
#include "support/text.h"
#include "tools/cookie_ytdlp.h"
#include "tools/fallback_notice.h"
#include "tools/release_files.h"
#include "tools/tool_install.h"
#include "tools/verified_record.h"
#include "tools/youtube_address.h"
#include "tools/ytdlp_choice.h"

#include <fcntl.h>
#include <QFile>
#include <QStandardPaths>
#include <fstream>

namespace {

using corvalt::test::q;
namespace fs = std::filesystem;

TEST(ReleaseSource, OnlyHttpsOrLoopbackHttpIsTaken) {
    struct Case {
        const char* value;
        bool taken;
    };
    const Case cases[] = {
        {"https://mirror.example.org/yt-dlp/releases", true},
        {"https://mirror.example.org/yt-dlp/releases/", true},
        {"http://127.0.0.1:8080/releases", true},
        {"http://[::1]:8080/releases", true},
        {"http://localhost/releases", true},
        {"http://mirror.example.org/releases", false},
        {"http://127.0.0.1.example.org/releases", false},
        {"ftp://127.0.0.1/releases", false},
        {"file:///tmp/releases", false},
        {"https://mirror.example.org/releases?x=1", false},
        {"not an address", false},
    };
    for (const Case& c : cases) {
        const auto source = corvalt::tools::release_source("CORVALT_YTDLP_RELEASES", c.value,
                                                           q("https://official.example/r"));
        // An empty refused is the verdict that the value was taken, so each row checks both ways
        // at once: a taken value gives no reason, a refused one must give some.
        EXPECT_EQ(source.refused.isEmpty(), c.taken) << c.value;
        EXPECT_EQ(source.variable, q("CORVALT_YTDLP_RELEASES"));
        // Checked for refused values too. The second row's closing slash has to be gone, since
        // asset addresses are made by adding "/latest/download/" and the asset's name to the base.
        EXPECT_FALSE(source.base.path().endsWith(QLatin1Char('/'))) << c.value;
    }
    // A null value is a variable that is not set: the third argument becomes the base.
    const auto official =
        corvalt::tools::release_source("CORVALT_YTDLP_RELEASES", nullptr, q("https://o.example/r"));
    EXPECT_EQ(official.base, QUrl(q("https://o.example/r")));
    EXPECT_TRUE(official.variable.isEmpty());  // nothing to name in the log
}

// The tag is what stands between "download/" and the asset's name, and it is believed only if
// everything around it matches the base and the asset. For the first row that leaves 2026.12.10.
TEST(ReleaseFiles, TheTagComesOnlyFromARedirectIntoTheSameReleases) {
    const QUrl base(q("https://github.com/yt-dlp/yt-dlp/releases"));
    const QString asset = q("yt-dlp_linux");
    EXPECT_EQ(corvalt::tools::latest_asset_url(base, asset),
              QUrl(q("https://github.com/yt-dlp/yt-dlp/releases/latest/download/yt-dlp_linux")));
    struct Case {
        const char* location;
        std::optional<const char*> tag;
    };
    // After the first row, each address breaks the match in its own way: another project, another
    // host, http instead of https, a tag place holding two path segments ("../x" and "a/b"), and
    // another file name. A tag with a slash in it could lead out of the folder it is meant to
    // name.
    const Case cases[] = {
        {"https://github.com/yt-dlp/yt-dlp/releases/download/2026.12.10/yt-dlp_linux",
         "2026.12.10"},
        {"https://github.com/denoland/deno/releases/download/v2.5.6/yt-dlp_linux", std::nullopt},
        {"https://evil.example/yt-dlp/yt-dlp/releases/download/2026.12.10/yt-dlp_linux",
         std::nullopt},
        {"http://github.com/yt-dlp/yt-dlp/releases/download/2026.12.10/yt-dlp_linux", std::nullopt},
        {"https://github.com/yt-dlp/yt-dlp/releases/download/../x/yt-dlp_linux", std::nullopt},
        {"https://github.com/yt-dlp/yt-dlp/releases/download/a/b/yt-dlp_linux", std::nullopt},
        {"https://github.com/yt-dlp/yt-dlp/releases/download/2026.12.10/yt-dlp", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto tag = corvalt::tools::tag_from_redirect(base, asset, QUrl(q(c.location)));
        EXPECT_EQ(tag.has_value(), c.tag.has_value()) << c.location;
        // EXPECT_EQ above does not end the test, so both sides are checked before either is
        // dereferenced.
        if (tag && c.tag) {
            EXPECT_EQ(*tag, q(*c.tag));
        }
    }
}

TEST(ReleaseFiles, SumsAndVersionsAreReadStrictly) {
    const QByteArray hash(64, 'a');
    // The wanted line stands in the middle, so a reader that takes the first or the last hash
    // fails. The names also begin alike: "yt-dlp" is the start of the other two, which only a
    // comparison of the whole name tells apart. Two spaces mark text mode and " *" binary mode, as
    // sha256sum writes them.
    const QByteArray sums = QByteArray(64, 'b') + "  yt-dlp\n" + hash + "  yt-dlp_linux\n" +
                            QByteArray(64, 'c') + " *yt-dlp_linux_aarch64\n";
    struct Case {
        const char* name;
        QByteArray sums;
        const char* file;
        std::optional<QByteArray> hash;
    };
    // A listed path counts as its own name and is not cut down to its last part, so
    // "target/release/deno.zip" gives no hash for deno.zip. It still makes the answer doubtful
    // when it stands beside a plain deno.zip line: then neither is taken, even with equal hashes.
    const Case cases[] = {
        {"the asset's line", sums, "yt-dlp_linux", hash},
        {"binary mode", sums, "yt-dlp_linux_aarch64", QByteArray(64, 'c')},
        {"not listed", sums, "yt-dlp_linux.exe", std::nullopt},
        {"a longer name", hash + "  not-deno.zip\n", "deno.zip", std::nullopt},
        {"no hash", "abc  yt-dlp_linux\n", "yt-dlp_linux", std::nullopt},
        // Which of two lines a reader takes is up to it: neither is.
        {"two lines", sums + QByteArray(64, 'd') + "  yt-dlp_linux\n", "yt-dlp_linux",
         std::nullopt},
        {"the same line twice", sums + hash + "  yt-dlp_linux\n", "yt-dlp_linux", std::nullopt},
        {"inside a folder", hash + "  target/release/deno.zip\n", "deno.zip", std::nullopt},
        {"beside a folder's", hash + "  deno.zip\n" + hash + "  x/deno.zip\n", "deno.zip",
         std::nullopt},
    };
    for (const Case& c : cases) {
        QString why;
        EXPECT_EQ(corvalt::tools::sha256_for(c.sums, q(c.file), &why), c.hash) << c.name;
        // The reason is filled in exactly when no hash comes back, so a caller can show it without
        // a further test.
        EXPECT_EQ(why.isEmpty(), c.hash.has_value()) << c.name << ": " << why.toStdString();
    }

    using V = QVersionNumber;
    // The parts are numbers, so the zero in 08 is lost here; text for the user has to put it back.
    EXPECT_EQ(corvalt::tools::ytdlp_version("2026.08.19\n"), V(2026, 8, 19));
    // The braces are needed because QVersionNumber has no constructor with four separate numbers.
    EXPECT_EQ(corvalt::tools::ytdlp_version("2023.03.04.1\n"), V({2023, 3, 4, 1}));
    EXPECT_EQ(corvalt::tools::ytdlp_version("Usage: yt-dlp\n"), std::nullopt);
    // The first line alone gives the version: the 14.0 of v8 on the second must not get in.
    EXPECT_EQ(
        corvalt::tools::deno_version("deno 2.5.6 (stable, release, x86_64-unknown-linux-gnu)\n"
                                     "v8 14.0\n"),
        V(2, 5, 6));
    // A well-formed version is not enough; the answer has to come from deno.
    EXPECT_EQ(corvalt::tools::deno_version("node v22.1.0\n"), std::nullopt);
    // The leading v is optional, because deno's tags carry it and yt-dlp's do not.
    EXPECT_EQ(corvalt::tools::tag_version(q("v2.5.6")), V(2, 5, 6));
    EXPECT_EQ(corvalt::tools::tag_version(q("2026.12.10")), V(2026, 12, 10));
    EXPECT_EQ(corvalt::tools::tag_version(q("nightly")), std::nullopt);
}

// gpgv's status lines, as it writes them: the real gpgv runs in the install
// tests; these are the lines that a throwaway key cannot make there.
TEST(SignatureVerdict, OnlyAGoodValidSignatureByThePinnedPrimaryKeyCounts) {
    const char pinned[] = "AC0CBBE6848D6A873464AF4E57CF65933B5A7581";
    // VALIDSIG names two keys: first the one that signed, here a subkey, and last its primary key.
    // Only the last is compared with the pinned fingerprint. GOODSIG carries just the final 16
    // digits, which is too little to settle whose key it is.
    const QByteArray good =
        "[GNUPG:] NEWSIG\n"
        "[GNUPG:] GOODSIG 57CF65933B5A7581 yt-dlp signing key\n"
        "[GNUPG:] VALIDSIG 1111222233334444555566667777888899990000 2026-12-10 1797000000 0 "
        "4 0 1 10 00 AC0CBBE6848D6A873464AF4E57CF65933B5A7581\n";
    struct Case {
        const char* name;
        QByteArray status;
        bool good;
    };
    // Most rows start from the good status and change one thing; QByteArray(good) makes a copy
    // because replace works in place. In the row with another primary key, GOODSIG still shows the
    // pinned key's digits, so a verdict resting on that line would fail. An expired or uncheckable
    // signature spoils the result even after a good one. NOTGOODSIG catches a search for the bare
    // word GOODSIG.
    const Case cases[] = {
        {"good, by a subkey of the pinned key", good, true},
        {"another primary key",
         QByteArray(good).replace("AC0CBBE6848D6A873464AF4E57CF65933B5A7581\n",
                                  "0000BBE6848D6A873464AF4E57CF65933B5A7581\n"),
         false},
        {"no primary key named",
         QByteArray(good).replace(" AC0CBBE6848D6A873464AF4E57CF65933B5A7581\n", "\n"), false},
        {"expired signature", good + "[GNUPG:] EXPSIG 57CF65933B5A7581 yt-dlp\n", false},
        {"bad", "[GNUPG:] BADSIG 57CF65933B5A7581 yt-dlp\n", false},
        {"a second signature that cannot be checked",
         good + "[GNUPG:] ERRSIG 0123456789ABCDEF 1 10 00 1797000000 9 -\n"
                "[GNUPG:] NO_PUBKEY 0123456789ABCDEF\n",
         false},
        {"valid without good", QByteArray(good).replace("[GNUPG:] GOODSIG", "[GNUPG:] NOTGOODSIG"),
         false},
        {"nothing", "", false},
    };
    for (const Case& c : cases) {
        const auto verdict = corvalt::platform::verdict_from_status(c.status, q(pinned));
        EXPECT_EQ(verdict.good, c.good) << c.name;
        // A verdict that is not good has to say why, also for an empty status.
        EXPECT_EQ(verdict.reason.isEmpty(), c.good) << c.name;
    }
}

TEST(ToolPlaces, YouTubeAddressesAndTheToolFolder) {
    // The scheme may be missing, spaces around the address are ignored, and the host is compared
    // without regard to case.
    for (const char* address :
         {"https://www.youtube.com/@someone", "youtube.com/@x", "https://m.youtube.com/channel/UC1",
          "https://youtu.be/abc", " https://www.YouTube.com/@x/videos "}) {
        EXPECT_TRUE(corvalt::tools::is_youtube_address(q(address))) << address;
    }
    // The host must be youtube.com itself or end in it after a dot: notyoutube.com lacks the dot,
    // and youtube.com.example.org only begins with the name.
    for (const char* address : {"http://127.0.0.1:8000/feed.xml", "https://notyoutube.com/x",
                                "https://youtube.com.example.org/x", "not a url"}) {
        EXPECT_FALSE(corvalt::tools::is_youtube_address(q(address))) << address;
    }
    // The first argument wins if it is an absolute path. Unset or relative, it is passed over for
    // .local/share under the home folder.
    EXPECT_EQ(corvalt::tools::data_home_path("/data", "/home/u"), fs::path("/data"));
    EXPECT_EQ(corvalt::tools::data_home_path(nullptr, "/home/u"), fs::path("/home/u/.local/share"));
    EXPECT_EQ(corvalt::tools::data_home_path("relative", "/home/u"),
              fs::path("/home/u/.local/share"));
    // A HOME that is not an absolute path would put the tools wherever the
    // program was started.
    for (const char* home : {"", "home/u", "./u"}) {
        EXPECT_EQ(corvalt::tools::data_home_path(nullptr, home), fs::path()) << home;
    }
    EXPECT_EQ(corvalt::tools::data_home_path(nullptr, nullptr), fs::path());
}

TEST(YtdlpChoice, TheUsersOwnThenOurVerifiedCopyThenPathWithJsRuntimesOnlyWhereKnown) {
    corvalt::test::TempTree tree;
    // The choice is built once from these settings, yet explicit_ytdlp is set on them near the end
    // and must take effect. The choice therefore depends on this very object, which has to outlive
    // it.
    corvalt::tools::ToolSettings settings;
    settings.data_home = tree.folder("data");
    // The file names used further down spell this folder out as "data/corvalt/tools/", so the two
    // must change together.
    settings.folder = settings.data_home / "corvalt/tools";
    QString error;
    const auto folder = corvalt::tools::open_tool_folder(settings, true, &error);
    ASSERT_TRUE(folder.valid()) << error.toStdString();
    corvalt::tools::YtdlpChoice choice(settings);
    using Origin = corvalt::tools::YtdlpChoice::Origin;

    EXPECT_EQ(choice.origin(), Origin::Path);
    // A bare name, so that PATH is searched when the command is started.
    EXPECT_EQ(choice.command().program, q("yt-dlp"));
    EXPECT_EQ(choice.command().leading_arguments, QStringList());

    // The script needs the owner's execute permission, since a yt-dlp is run to learn whether it
    // takes --js-runtimes.
    const auto stand_in = [&tree](const char* name, bool js_runtimes) {
        const fs::path file =
            tree.file(name, corvalt::test::YtdlpStandIn{q("2026.12.10"), js_runtimes, false, {}, {}}
                                .script()
                                .toStdString());
        fs::permissions(file, fs::perms::owner_all);
        return file;
    };
    corvalt::tools::VerifiedRecord record;
    // Does an install's part: measures the file as it is now and writes that into the record. The
    // version is a placeholder that no check here reads. One record serves all calls, so verifying
    // deno keeps the entry for yt-dlp. A failed ASSERT leaves only this lambda, and the test goes
    // on.
    const auto verify = [&](const char* name) {
        auto file = corvalt::tools::measure(folder, name);
        ASSERT_TRUE(file);
        file->version = QVersionNumber(1);
        record.add(name, *file);
        ASSERT_TRUE(record.write(folder));
    };
    // Put there by anything but an install, it is not ours.
    const fs::path ours = stand_in("data/corvalt/tools/yt-dlp", true);
    EXPECT_EQ(choice.origin(), Origin::Path);
    verify("yt-dlp");
    // The same choice object gives a new answer once the record is written, so the origin is not
    // settled when it is built.
    EXPECT_EQ(choice.origin(), Origin::Ours);
    EXPECT_EQ(choice.command().program, QString::fromStdString(ours.string()));
    EXPECT_EQ(choice.command().leading_arguments, QStringList());  // no deno yet

    const fs::path deno = tree.file("data/corvalt/tools/deno", "#!/bin/sh\necho 'deno 2.5.6'\n");
    fs::permissions(deno, fs::perms::owner_all);
    EXPECT_EQ(choice.command().leading_arguments, QStringList());  // not verified
    verify("deno");
    const QStringList with_deno{q("--js-runtimes"),
                                q("deno:") + QString::fromStdString(deno.string())};
    // Both conditions now hold: deno is verified, and this yt-dlp takes the option.
    EXPECT_EQ(choice.command().leading_arguments, with_deno);

    // Changed in place, it is not the file we verified any more.
    {
        std::ofstream append(ours, std::ios::app);
        append << "# changed\n";
    }
    EXPECT_EQ(choice.origin(), Origin::Path);
    // An update puts another verified file under the same name: asked again.
    fs::remove(ours);
    // Same name and same version, but without --js-runtimes, while deno stays verified. An answer
    // remembered by path alone would still add the option, and this yt-dlp would be given one it
    // does not know.
    stand_in("data/corvalt/tools/yt-dlp", false);
    verify("yt-dlp");
    EXPECT_EQ(choice.origin(), Origin::Ours);
    EXPECT_EQ(choice.command().leading_arguments, QStringList());

    // The user's own yt-dlp is never put in the record and still comes first. It gets our verified
    // deno all the same, because it takes the option.
    const fs::path own = stand_in("own/yt-dlp", true);
    settings.explicit_ytdlp = QString::fromStdString(own.string());
    EXPECT_EQ(choice.origin(), Origin::Environment);
    EXPECT_EQ(choice.command().program, settings.explicit_ytdlp);
    EXPECT_EQ(choice.command().leading_arguments, with_deno);
}

// A yt-dlp started while an update is under way must not inherit a
// descriptor through which it could write the next copy.
TEST(StagedFile, IsClosedOnExecAndGoneUnlessCommitted) {
    corvalt::test::TempTree tree;
    QString error;
    const auto folder =
        corvalt::platform::PrivateFolder::open(tree.folder("private"), {}, true, &error);
    ASSERT_TRUE(folder.valid()) << error.toStdString();
    {
        // Nothing commits the file, so the end of this block is what has to remove it.
        corvalt::platform::StagedFile staged(folder, "yt-dlp");
        ASSERT_TRUE(staged.is_open()) << staged.error().toStdString();
        const int flags = ::fcntl(staged.file().handle(), F_GETFD);
        EXPECT_TRUE(flags & FD_CLOEXEC);
        EXPECT_TRUE(fs::exists(staged.staged_path()));
    }
    // The whole folder is looked at, so a leftover under any name fails.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(YtdlpChoice, RealYtdlpsTellWhetherTheyTakeJsRuntimes) {
    corvalt::tools::ToolSettings settings;
    corvalt::tools::YtdlpChoice choice(settings);
    const QString debian = q("/usr/bin/yt-dlp");
    const auto current = corvalt::test::current_ytdlp_folder();
    if (!QFile::exists(debian) || !current) {
        GTEST_SKIP() << "needs Debian's yt-dlp and a current one first on PATH";
    }
    // The skip above looks only for the file, so this line relies on /usr/bin/yt-dlp being one
    // from before --js-runtimes.
    EXPECT_FALSE(choice.has_js_runtimes(debian));
    EXPECT_TRUE(choice.has_js_runtimes(*current + q("/yt-dlp")));
}

TEST(BrowserCookies, GoOnlyToAYtdlpThatKeepsThemToTheirHost) {
    struct Case {
        const char* version;  // as --version says it
        bool given;
    };
    // Versions compare part by part: 2023.06.22.235959 is below 2023.07.06 because 6 is less than
    // 7, however large its last part. 2023.07.06.000001 is equal in the first three parts and wins
    // by having a fourth.
    const Case cases[] = {
        {"2023.03.04", false},        {"2023.07.05", false},
        {"2023.06.22.235959", false},  // a nightly before the fix
        {"2023.07.06", true},         {"2023.07.06.000001", true},
        {"2026.08.19", true},         {"2024.01.01", true},
    };
    using Origin = corvalt::tools::YtdlpChoice::Origin;
    for (const Case& c : cases) {
        const auto version = corvalt::tools::ytdlp_version(c.version);
        ASSERT_TRUE(version) << c.version;
        EXPECT_EQ(corvalt::tools::keeps_cookies_to_their_host(*version), c.given) << c.version;
        // The origin changes the wording, not the decision: a yt-dlp that the user named is held
        // to the same limit.
        for (const Origin origin : {Origin::Environment, Origin::Ours, Origin::Path}) {
            // No refusal means that the cookies are given, hence the negation.
            EXPECT_EQ(!corvalt::tools::browser_cookies_refusal(origin, version, QString()), c.given)
                << c.version;
        }
    }
    // Each names the yt-dlp in question, its version as yt-dlp writes it, and its own fix.
    const auto debian = corvalt::tools::ytdlp_version("2023.03.04");
    // No refusal becomes an empty string, so the checks below fail with a message instead of
    // reading an empty optional.
    const auto line = [&](Origin origin, const std::optional<QVersionNumber>& version) {
        return corvalt::tools::browser_cookies_refusal(origin, version, QString())
            .value_or(QString());
    };
    // The parsed version holds 2023, 3 and 4; the zeros have to be back in the text.
    EXPECT_TRUE(line(Origin::Environment, debian)
                    .contains(q("the yt-dlp that CORVALT_YTDLP names is 2023.03.04. Fix: set "
                                "CORVALT_YTDLP to a newer yt-dlp")));
    EXPECT_TRUE(line(Origin::Ours, debian).contains(q("Corvalt's own copy is 2023.03.04")));
    // An unknown version is refused like an old one.
    EXPECT_TRUE(line(Origin::Path, std::nullopt)
                    .contains(q("the yt-dlp on PATH does not say which version it is")));
    for (const Origin origin : {Origin::Environment, Origin::Ours, Origin::Path}) {
        EXPECT_TRUE(line(origin, debian)
                        .endsWith(q("choose None under Browser cookies to download signed out")));
    }
}

}  // namespace

namespace {

// One line for both tools when they failed alike; the cause in the user's
// words; what the runs use instead, or that nothing can start.
TEST(FallbackLines, SayWhyAndWhatIsUsedInstead) {
    using corvalt::tools::InstallOutcome;
    const InstallOutcome offline{InstallOutcome::Failed,
                                 q("cannot reach http://127.0.0.1:1/x: Connection refused"),
                                 InstallOutcome::NoConnection};
    const InstallOutcome unsigned_release{
        InstallOutcome::Failed, q("the release's checksums are not signed by yt-dlp's key"),
        InstallOutcome::BadSignature};
    const InstallOutcome refused_folder{InstallOutcome::Failed,
                                        q("Corvalt keeps no tools in /h/t: it is a link"),
                                        InstallOutcome::Other};
    const auto version = QVersionNumber::fromString(q("2023.03.04"));
    struct Case {
        const char* name;
        corvalt::tools::FallbackState state;
        QStringList lines;
    };
    const Case cases[] = {
        {"both offline",
         {true, offline, true, version, true, offline},
         {q("Corvalt could not fetch its own yt-dlp and deno (no network); it uses the yt-dlp on "
            "PATH, 2023.03.04, until it can.")}},
        {"yt-dlp unsigned, deno offline",
         {true, unsigned_release, true, version, true, offline},
         {q("Corvalt refused its own yt-dlp: the download failed its signature check; it uses "
            "the yt-dlp on PATH, 2023.03.04, until it can."),
          q("Corvalt could not fetch its own deno (no network); yt-dlp goes on without it until "
            "it can.")}},
        {"no yt-dlp on PATH",
         {true, refused_folder, false, std::nullopt, false, {}},
         {q("Corvalt could not fetch its own yt-dlp (Corvalt keeps no tools in /h/t: it is a "
            "link); there is no yt-dlp on PATH either, so no download can start until it can.")}},
        {"a PATH yt-dlp without a version",
         {true, offline, true, std::nullopt, false, {}},
         {q("Corvalt could not fetch its own yt-dlp (no network); it uses the yt-dlp on PATH "
            "until it can.")}},
        {"ours in use", {false, offline, true, version, false, offline}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(corvalt::tools::fallback_lines(c.state), c.lines) << c.name;
    }
}

}  // namespace
