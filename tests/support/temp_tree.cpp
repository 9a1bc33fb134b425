// A temporary folder for one test.
#include "support/temp_tree.h"

#include <fstream>

namespace corvalt::test {

TempTree::TempTree() = default;

TempTree::~TempTree() {
    std::error_code error;
    // The error_code overload reports failure without throwing, which a destructor must not do. It
    // runs before dir_ is destroyed, so the bytewise removal comes first.
    std::filesystem::remove_all(root(), error);
}

std::filesystem::path TempTree::root() const {
    return std::filesystem::path(dir_.path().toStdString());
}

std::filesystem::path TempTree::file(const std::string& relative,
                                     const std::string& content) const {
    const auto path = root() / relative;
    std::filesystem::create_directories(path.parent_path());
    // The unnamed stream closes at the end of this statement, so the content is written out before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::filesystem::path TempTree::folder(const std::string& relative) const {
    const auto path = root() / relative;
    std::filesystem::create_directories(path);
    return path;
}

}  // namespace corvalt::test
