#pragma once

#include "platform/private_folder.h"

#include <QByteArray>
#include <QVersionNumber>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvalt::tools {

// One tool file as it was when every check passed.
struct VerifiedFile {
    QVersionNumber version;
    qint64 size = 0;
    QByteArray sha256;  // lower-case hex
};

// The size and SHA-256 of the regular file `name` in `folder`; nothing when it
// is missing, a link or anything but a regular file.
std::optional<VerifiedFile> measure(const platform::PrivateFolder& folder, const std::string& name);

// What the program verified of its tools, kept beside them in "verified". A
// file in the tool folder is run only while it matches an entry of its tool,
// so a file put there by anything else (a planted file, a link, a copy
// damaged on disk) never runs. An entry is added before its file takes a
// tool's name, so a kill at any moment leaves every file we made listed.
class VerifiedRecord {
public:
    static VerifiedRecord read(const platform::PrivateFolder& folder);
    bool write(const platform::PrivateFolder& folder) const;

    // The entry that the file `name` matches among those of `tool`.
    std::optional<VerifiedFile> match(const platform::PrivateFolder& folder,
                                      const std::string& tool, const std::string& name) const;
    void add(const std::string& tool, const VerifiedFile& file);
    // The newest version of `tool` ever verified here: no install goes below it.
    std::optional<QVersionNumber> newest(const std::string& tool) const;

private:
    std::map<std::string, std::vector<VerifiedFile>> tools_;
};

}  // namespace corvalt::tools
