#pragma once

#include <QString>

namespace corvalt::platform {

struct SignatureVerdict {
    bool good = false;
    QString reason;  // why not, in gpgv's words where it gave any
};

// Whether `signature_file` is a good detached OpenPGP signature of `data_file`
// by the key in `armoured_key_file`, and by no other key: gpgv checks it
// against a keyring that holds that key alone, in a folder of its own, so no
// key the user trusts elsewhere counts.
SignatureVerdict check_detached_signature(const QString& armoured_key_file,
                                          const QString& data_file, const QString& signature_file);

}  // namespace corvalt::platform
