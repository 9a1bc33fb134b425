// The lock file that one holder at a time keeps: refused or waited for while
// another holds it, kept through a move, and never taken through a link.
#include "platform/folder_lock.h"
#include "support/temp_tree.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>

namespace {

using corvalt::platform::FolderLock;
namespace fs = std::filesystem;

TEST(FolderLock, OneHolderAtATimeAndAWaiterGetsItWhenTheHolderGoes) {
    corvalt::test::TempTree tree;
    const int folder = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // A link under the lock's name is replaced; what it leads to stays as it was.
    const fs::path outside = tree.file("outside.txt", "keep");
    fs::create_symlink(outside, tree.root() / ".lock");

    std::optional<FolderLock> first(std::in_place, folder, ".lock");
    ASSERT_TRUE(first->held()) << first->error();
    EXPECT_FALSE(fs::is_symlink(tree.root() / ".lock"));
    EXPECT_EQ(fs::file_size(outside), 4u);

    const FolderLock refused(folder, ".lock");
    EXPECT_FALSE(refused.held());
    EXPECT_EQ(refused.error(), EWOULDBLOCK);

    // Moved, it is held still: nobody else gets it.
    FolderLock moved = std::move(*first);
    first.reset();
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(FolderLock(folder, ".lock").held());

    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        const FolderLock lock(folder, ".lock", FolderLock::Wait::UntilFree);
        waited = lock.held();
    });
    corvalt::test::settle(200);
    EXPECT_FALSE(waited);
    moved = FolderLock(folder, ".other");  // lets the first lock go
    EXPECT_TRUE(corvalt::test::wait_until([&] { return waited.load(); }));
    waiter.join();
    ::close(folder);
}

}  // namespace
