#include "controls/FolderAppearanceWatch.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <poll.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// inotify queues an event within the call that causes it, so no waiting is needed.
bool readable(int descriptor) {
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

} // namespace

TEST(FolderAppearanceWatch, FollowsTheFolderFromItsNearestAncestor) {
    TempDir root;
    const auto folder = root / "group/direct";
    FolderAppearanceWatch watch(folder);
    ASSERT_GE(watch.descriptor(), 0);
    EXPECT_FALSE(watch.rearm()); // watching root

    std::filesystem::create_directory(root / "group");
    EXPECT_TRUE(readable(watch.descriptor()));
    watch.drain();
    EXPECT_FALSE(readable(watch.descriptor()));
    EXPECT_FALSE(watch.rearm()); // watching group/

    // Both levels appear before the watch moves: it moves all the way down.
    std::filesystem::remove(root / "group");
    watch.drain();
    std::filesystem::create_directories(folder);
    watch.drain();
    EXPECT_TRUE(watch.rearm());
    writeFile(folder / "awake.json", "{}");
    EXPECT_TRUE(readable(watch.descriptor()));
    watch.drain();

    // The folder goes and comes back: heard, and watched afresh.
    std::filesystem::remove_all(root / "group");
    EXPECT_TRUE(readable(watch.descriptor()));
    watch.drain();
    EXPECT_FALSE(watch.rearm());
    std::filesystem::create_directories(folder);
    watch.drain();
    EXPECT_TRUE(watch.rearm());
    watch.drain(); // the end of the watch above
    EXPECT_FALSE(readable(watch.descriptor()));
    writeFile(folder / "awake.json", "{}");
    EXPECT_TRUE(readable(watch.descriptor()));
}
