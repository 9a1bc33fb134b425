// Installs the program's own deno from its release page.
#include "platform/https_fetch.h"
#include "tools/install_steps.h"
#include "tools/release_files.h"

namespace corvalt::tools {

namespace {

// The archive's SHA-256 in the sha256sum file beside it: deno signs nothing,
// and the release's HTTPS address is the trust.
std::optional<QByteArray> published_checksum(const ToolPlace& place, platform::HttpsFetch& fetch,
                                             const QString& tag, QString* failure,
                                             bool* /*signature_failed: deno signs nothing*/) {
    const ToolSettings& settings = place.settings;
    QString error;
    const QString sums_name = settings.deno_asset + QStringLiteral(".sha256sum");
    const auto sums = fetch_small(
        fetch, tagged_file_url(settings.deno_releases.base, tag, sums_name), settings, &error);
    if (!sums) {
        *failure = error;
        return std::nullopt;
    }
    const auto expected = sha256_for(*sums, settings.deno_asset, &error);
    if (!expected) {
        place.events.notice(QStringLiteral("Refused deno %1: %2 %3.").arg(tag, sums_name, error));
        *failure = QStringLiteral("%1 of deno %2: %3").arg(sums_name, tag, error);
    }
    return expected;
}

}  // namespace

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
    return install_tool(place, fetch,
                        {deno_tool(), settings.deno_releases, settings.deno_asset,
                         published_checksum, settings.deno_asset + QStringLiteral(".sha256sum"),
                         /*zipped=*/true, /*v_tags=*/true,
                         QStringLiteral("deno %1 does not work on this computer")});
}

}  // namespace corvalt::tools
