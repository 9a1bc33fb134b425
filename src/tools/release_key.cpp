// Gets and checks the key that yt-dlp's releases are signed with.
#include "tools/release_key.h"

#include "platform/signature_check.h"
#include "platform/staged_file.h"

namespace corvalt::tools {

namespace {

// Finds the key file to check signatures with and the one fingerprint to accept from it. It tries
// the file named in the settings, then the copy in the tool folder, then a download. A file named
// in the settings ends the search whether it can be used or not. The other two must pass
// is_ytdlp_key(), and a download does so while it is still staged, so that it gets the kept name
// only afterwards and later calls can do without the network.
const char kKeyName[] = "yt-dlp-release-key.asc";

QUrl published_key_url(const QUrl& repository) {
    QUrl url = repository;
    url.setPath(repository.path() + QStringLiteral("/raw/master/public.key"));
    return url;
}

// Whether the key file at `path` holds exactly one primary key, the pinned one.
bool is_ytdlp_key(const QString& path, QString* why) {
    const platform::KeyFile keys = platform::read_key_file(path);
    if (!keys.error.isEmpty()) {
        *why = keys.error;
        return false;
    }
    // The whole list is compared, so a file with no key, another key or an extra key beside the
    // right one fails.
    if (keys.primary_fingerprints != QStringList{ytdlp_key_fingerprint()}) {
        *why =
            QStringLiteral("its primary keys are %1; yt-dlp's is %2")
                .arg(keys.primary_fingerprints.join(QStringLiteral(", ")), ytdlp_key_fingerprint());
        return false;
    }
    return true;
}

std::optional<TrustedKey> key_from_environment(const ToolPlace& place, QString* error) {
    const QString& file = place.settings.ytdlp_key_file;
    place.events.notice(
        QStringLiteral("Checking yt-dlp's signature with the key in %1, as CORVALT_YTDLP_KEY says.")
            .arg(file));
    const platform::KeyFile keys = platform::read_key_file(file);
    // The pinned fingerprint plays no part here: a single primary key is enough, and its own
    // fingerprint becomes the one to accept.
    if (keys.error.isEmpty() && keys.primary_fingerprints.size() == 1) {
        return TrustedKey{file, keys.primary_fingerprints.front()};
    }
    *error = keys.error.isEmpty()
                 ? QStringLiteral(
                       "CORVALT_YTDLP_KEY names %1, which holds %2 primary keys; "
                       "Corvalt takes only a file with one")
                       .arg(file)
                       .arg(keys.primary_fingerprints.size())
                 : QStringLiteral("CORVALT_YTDLP_KEY names %1, which cannot be read: %2")
                       .arg(file, keys.error);
    place.events.notice(QStringLiteral("Refused the key file: ") + *error + QLatin1Char('.'));
    return std::nullopt;
}

}  // namespace

std::optional<TrustedKey> ytdlp_release_key(const ToolPlace& place, platform::HttpsFetch& fetch,
                                            QString* error) {
    if (!place.settings.ytdlp_key_file.isEmpty()) {
        return key_from_environment(place, error);
    }
    const QString kept = display(place.folder.path_of(kKeyName));
    QString why;
    if (measure(place.folder, kKeyName) && is_ytdlp_key(kept, &why)) {
        return TrustedKey{kept, ytdlp_key_fingerprint()};
    }
    // A kept file that failed either test goes away, and a fresh download takes its turn. The
    // reason in `why` is not told.
    place.folder.remove(kKeyName);

    const ReleaseSource& source = place.settings.ytdlp_repository;
    // Looked at only now, so a good kept key still serves when the repository setting is refused.
    if (!source.refused.isEmpty()) {
        *error = source.refused;
        return std::nullopt;
    }
    name_outside_source(source, QStringLiteral("yt-dlp's release key"), place.events);
    const QUrl url = published_key_url(source.base);
    const auto key = fetch_small(fetch, url, place.settings, error);
    if (!key) {
        return std::nullopt;
    }
    platform::StagedFile staged(place.folder, kKeyName);
    // The order matters: the key must be written in full and finished before is_ytdlp_key() reads
    // it by its staged path. A short write counts as a failure.
    if (!staged.is_open() || staged.file().write(*key) != key->size() || !staged.finish(false)) {
        *error = staged.error();
        return std::nullopt;
    }
    // The last step before commit(): a key that fails here never gets the name under which the
    // next call looks for a kept copy.
    if (!is_ytdlp_key(display(staged.staged_path()), &why)) {
        place.events.notice(QStringLiteral("Refused %1: it is not yt-dlp's release key (%2).")
                                .arg(url.toDisplayString(), why));
        *error = QStringLiteral("the key at %1 is not yt-dlp's").arg(url.toDisplayString());
        return std::nullopt;
    }
    if (!staged.commit()) {
        *error = staged.error();
        return std::nullopt;
    }
    return TrustedKey{kept, ytdlp_key_fingerprint()};
}

}  // namespace corvalt::tools
