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
    std::filesystem::path root() const;
    // Creates the file (and its folders) below the root; returns its full path.
    std::filesystem::path file(const std::string& relative, const std::string& content = {}) const;
    std::filesystem::path folder(const std::string& relative) const;

private:
    QTemporaryDir dir_;
};

}  // namespace corvalt::test
