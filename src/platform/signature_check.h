#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace corvalt::platform {

struct SignatureVerdict {
    bool good = false;
    QString reason;  // why not, in gpgv's words where it gave any
};

// The fingerprints (upper-case hex) of the primary keys in an armoured key
// file, or why it cannot be read.
struct KeyFile {
    QStringList primary_fingerprints;
    QString error;
};
KeyFile read_key_file(const QString& armoured_key_file);

// Whether `signature` is a good detached OpenPGP signature of `data` made with
// the key whose primary key has `fingerprint`, as gpgv reports it on its
// status channel: a GOODSIG and a VALIDSIG naming that primary key, and none
// of the lines for an expired or revoked key or signature, a bad one, or one
// that cannot be checked. gpgv's exit status alone says none of that (it is 0
// for an expired or revoked key). The check runs against a keyring that holds
// only the key file's keys, in a folder of its own, so no key the user trusts
// elsewhere counts.
SignatureVerdict check_detached_signature(const QString& armoured_key_file,
                                          const QString& fingerprint, const QByteArray& data,
                                          const QByteArray& signature);

// The verdict on what gpgv wrote to its status channel, alone; for tests.
SignatureVerdict verdict_from_status(const QByteArray& status, const QString& fingerprint);

}  // namespace corvalt::platform
