// Installs the program's own deno from its release page.
#include "platform/https_fetch.h"
#include "platform/staged_file.h"
#include "platform/zip_entry.h"
#include "tools/install_steps.h"
#include "tools/release_files.h"

#include <unistd.h>

namespace corvalt::tools {

// Brings the program's own deno up to the newest release and reports it as current, installed or
// failed. The copy on disk is settled first, and then the newest tag decides whether anything is
// downloaded. The checksum file, the archive and the unpacked program follow in that order, each
// checked before the next step relies on it. The archive and the program are separate staged
// files, and check_and_commit alone puts the program in place.
const ToolKind& deno_tool() {
    static const ToolKind kind{"deno", deno_version, minimum_deno()};
    return kind;
}

InstallOutcome install_deno(const ToolPlace& place, platform::HttpsFetch& fetch) {
    const ToolSettings& settings = place.settings;
    const ReleaseSource& source = settings.deno_releases;
    if (const QString why = install_blocker(settings, source); !why.isEmpty()) {
        return failed(why);
    }
    // Done before any request, so the clean-up and the return to a previous copy happen even when
    // the network is down.
    const auto installed = settle_tool(place, deno_tool());
    const Latest latest = latest_tag(fetch, settings, source, settings.deno_asset);
    if (!latest.tag) {
        return failed(latest.error);
    }
    const QString tag = *latest.tag;
    // For display alone: the tag "v2.1.0" is shown as "2.1.0", while the addresses below need the
    // tag as published.
    const QString shown = tag.startsWith(QLatin1Char('v')) ? tag.mid(1) : tag;
    const auto offered = tag_version(tag);
    // A tag that yields no version counts as not newer. With 2.3.0 installed, "v2.3.0" ends here
    // as current. A copy below the minimum goes on to the download even when the tag is no newer.
    if (installed && *installed >= minimum_deno() && (!offered || *offered <= *installed)) {
        return {InstallOutcome::Current, installed->toString()};
    }

    place.events.installing();
    name_outside_source(source, QStringLiteral("deno"), place.events);
    QString error;
    const QString sums_name = settings.deno_asset + QStringLiteral(".sha256sum");
    const auto sums =
        fetch_small(fetch, tagged_file_url(source.base, tag, sums_name), settings, &error);
    if (!sums) {
        return failed(error);
    }
    const auto expected = sha256_for(*sums, settings.deno_asset, &error);
    if (!expected) {
        place.events.notice(QStringLiteral("Refused deno %1: %2 %3.").arg(tag, sums_name, error));
        return failed(QStringLiteral("%1 of deno %2: %3").arg(sums_name, tag, error));
    }
    // The archive has no name in the folder, so a kill leaves nothing of it.
    platform::StagedFile archive(place.folder, "deno.zip");
    if (!archive.is_open()) {
        return failed(archive.error());
    }
    // From here on the archive is reachable through its open file alone, so later steps must use
    // archive.file() and not a path.
    place.folder.remove(archive.staged_name());
    const QUrl asset_url = tagged_file_url(source.base, tag, settings.deno_asset);
    const platform::FetchResult got =
        download_tool(fetch, asset_url, archive.file(), QStringLiteral("deno ") + shown, place);
    if (!got.ok) {
        return failed(got.error);
    }
    // The flush comes first because the unpacking below reads through the raw handle, which does
    // not see bytes still in QFile's buffer; it also brings out a late write error.
    if (!archive.file().flush() || sha256_of(archive.file()) != *expected) {
        place.events.notice(
            QStringLiteral("Refused and deleted %1: it does not match its SHA-256 in %2.")
                .arg(asset_url.toDisplayString(), sums_name));
        return failed(QStringLiteral("the downloaded deno does not match its checksum"));
    }
    platform::StagedFile staged(place.folder, deno_tool().name);
    if (!staged.is_open()) {
        return failed(staged.error());
    }
    // The limit is given again because the download's limit bounds the archive and not its
    // unpacked size.
    if (!platform::extract_zip_entry(archive.file().handle(), QStringLiteral("deno"), staged.file(),
                                     kMaxToolBytes, &error)) {
        place.events.notice(
            QStringLiteral("Refused and deleted %1: %2.").arg(asset_url.toDisplayString(), error));
        return failed(QStringLiteral("cannot unpack deno %1: %2").arg(tag, error));
    }
    // The program must be complete before check_and_commit, which measures it by name and then
    // runs it.
    if (!staged.finish(true)) {
        return failed(staged.error());
    }
    if (!check_and_commit(place, deno_tool(), staged, tag)) {
        return failed(QStringLiteral("deno %1 does not work on this computer").arg(tag));
    }
    return {InstallOutcome::Installed, shown};
}

}  // namespace corvalt::tools
