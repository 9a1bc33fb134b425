#pragma once

#include <QTemporaryDir>
#include <filesystem>
#include <string>

namespace corvalt::test {

// A temporary folder for one test, removed afterwards, with helpers to lay out
// files and folders in it.
class TempTree {
public:
    TempTree();
    // Removes the folder by its bytes: QTemporaryDir's own clean-up goes through
    // QString and leaves names behind that are not UTF-8.
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    std::filesystem::path root() const;
    // Creates the file (and its folders) below the root; returns its full path.
    std::filesystem::path file(const std::string& relative, const std::string& content = {}) const;
    std::filesystem::path folder(const std::string& relative) const;

private:
    QTemporaryDir dir_;
};

}  // namespace corvalt::test
