#include "OculantPlatform/Foundation/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace oculant;
using oculant::test::TempDir;

TEST(AtomicWriter, CreatesDirectoriesPrivateAndFilePrivate) {
    TempDir dir;
    const auto file = dir / "a/b/state.json";
    writeFileAtomically(file, "{}");
    EXPECT_EQ(test::readFile(file), "{}");
    EXPECT_EQ(test::modeOf(dir / "a"), 0700u);
    EXPECT_EQ(test::modeOf(dir / "a/b"), 0700u);
    EXPECT_EQ(test::modeOf(file), 0600u);
    // Nothing but the file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "a/b"), {}), 1);
}

TEST(AtomicWriter, KeepsAnExistingDirectoryModeAndReplacesTheFile) {
    TempDir dir;
    const auto shared = dir / "shared";
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 0755);
    test::writeFile(shared / "f", "old contents");
    ::chmod((shared / "f").c_str(), 0644);
    writeFileAtomically(shared / "f", "new");
    EXPECT_EQ(test::readFile(shared / "f"), "new");
    EXPECT_EQ(test::modeOf(shared), 0755u);
    EXPECT_EQ(test::modeOf(shared / "f"), 0600u);
}

TEST(AtomicWriter, FailsWhenAParentIsAFile) {
    TempDir dir;
    test::writeFile(dir / "file", "x");
    try {
        writeFileAtomically(dir / "file/inner.json", "{}");
        FAIL() << "expected a failure";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("Not a directory"), std::string::npos) << e.what();
    }
}

TEST(BoundedReader, ReadsUpToTheLimit) {
    TempDir dir;
    EXPECT_FALSE(readBoundedFile(dir / "missing", 10).has_value());
    test::writeFile(dir / "exact", std::string(10, 'x'));
    EXPECT_EQ(readBoundedFile(dir / "exact", 10)->size(), 10u);
    const std::string big(200 * 1024, 'y');
    test::writeFile(dir / "big", big);
    EXPECT_EQ(*readBoundedFile(dir / "big", big.size()), big);
    try {
        readBoundedFile(dir / "big", big.size() - 1);
        FAIL();
    } catch (const FileError& e) {
        EXPECT_EQ(e.kind(), FileError::Kind::tooLarge);
    }
}

TEST(BoundedReader, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    test::writeFile(dir / "target", "secret");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    for (const char* name : {"link", "fifo", "folder"}) {
        try {
            readBoundedFile(dir / name, 1024);
            FAIL() << name;
        } catch (const FileError& e) {
            EXPECT_EQ(e.kind(), FileError::Kind::notRegularFile) << name;
        }
    }
}
