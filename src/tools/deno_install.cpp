#include "platform/https_fetch.h"
#include "platform/staged_file.h"
#include "platform/zip_entry.h"
#include "tools/install_steps.h"
#include "tools/release_files.h"

#include <QTemporaryFile>

namespace corvalt::tools {

InstallOutcome install_deno(const ToolSettings& settings, platform::HttpsFetch& fetch,
                            const InstallEvents& events) {
    const ReleaseSource& source = settings.deno_releases;
    if (const QString why = install_blocker(settings, source); !why.isEmpty()) {
        return failed(why);
    }
    const Latest latest = latest_tag(fetch, source, settings.deno_asset);
    if (!latest.tag) {
        return failed(latest.error);
    }
    const QString tag = *latest.tag;
    const QString shown = tag.startsWith(QLatin1Char('v')) ? tag.mid(1) : tag;
    const std::filesystem::path target = deno_path(settings);
    const auto installed = version_of(target, deno_version);
    const auto offered = tag_version(tag);
    if (installed && *installed >= minimum_deno() && (!offered || *offered <= *installed)) {
        return {InstallOutcome::Current, installed->toString()};
    }

    events.installing();
    name_outside_source(source, QStringLiteral("deno"), events);
    QString error;
    const QString sums_name = settings.deno_asset + QStringLiteral(".sha256sum");
    const auto sums = fetch_small(fetch, tagged_file_url(source.base, tag, sums_name), &error);
    if (!sums) {
        return failed(error);
    }
    const auto expected = sha256_for(*sums, settings.deno_asset);
    if (!expected) {
        return failed(QStringLiteral("%1 of deno %2 names no checksum for %3")
                          .arg(sums_name, tag, settings.deno_asset));
    }
    QTemporaryFile archive(display(settings.folder / "deno-XXXXXX.zip"));
    if (!archive.open()) {
        return failed(archive.errorString());
    }
    const QUrl asset_url = tagged_file_url(source.base, tag, settings.deno_asset);
    const platform::FetchResult got =
        download_tool(fetch, asset_url, archive, QStringLiteral("deno ") + shown, events);
    if (!got.ok) {
        return failed(got.error);
    }
    if (!archive.flush() || sha256_of(archive) != *expected) {
        archive.remove();
        events.notice(QStringLiteral("Refused and deleted %1: it does not match its SHA-256 in %2.")
                          .arg(asset_url.toDisplayString(), sums_name));
        return failed(QStringLiteral("the downloaded deno does not match its checksum"));
    }
    platform::StagedFile staged(target);
    if (!staged.is_open()) {
        return failed(staged.error());
    }
    if (!platform::extract_zip_entry(archive.fileName(), QStringLiteral("deno"), staged.file(),
                                     kMaxToolBytes, &error)) {
        return failed(QStringLiteral("cannot unpack deno %1: %2").arg(tag, error));
    }
    if (!staged.finish(true)) {
        return failed(staged.error());
    }
    const auto version = version_of(staged.staged_path(), deno_version);
    if (!version || *version < minimum_deno()) {
        events.notice(QStringLiteral("The new deno %1 does not start or is older than %2; the "
                                     "copy in use stays.")
                          .arg(tag, minimum_deno().toString()));
        return failed(QStringLiteral("deno %1 does not work on this computer").arg(tag));
    }
    if (!staged.commit(settings.folder / "deno.previous")) {
        return failed(staged.error());
    }
    return {InstallOutcome::Installed, shown};
}

}  // namespace corvalt::tools
