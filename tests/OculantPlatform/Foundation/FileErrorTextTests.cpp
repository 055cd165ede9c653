#include "OculantPlatform/Foundation/FileErrorText.h"
#include "OculantPlatform/Foundation/JSON.h"

#include <cerrno>
#include <gtest/gtest.h>

using namespace oculant;

// A failed save or read is told in the user's words, never as the system's raw text ("Write file:
// No space left on device"): what happened with the path, then what to do, each sentence ending
// with a full stop.
TEST(FileErrorText, SaysWhatHappenedWithThePathAndWhatToDo) {
    struct Case {
        FileError::Kind kind;
        int errorNumber;
        const char* raw;
        const char* words;
    };
    const Case cases[] = {
        {FileError::Kind::system, ENOSPC, "Write file: No space left on device",
         "the disk is full (/s/settings.json). Free some space and try again."},
        {FileError::Kind::system, EDQUOT, "Write file: Disk quota exceeded",
         "the disk is full (/s/settings.json). Free some space and try again."},
        {FileError::Kind::system, EACCES, "Create temporary file: Permission denied",
         "Oculant isn't allowed to use the file (/s/settings.json). Check the permissions of the file and its folder."},
        {FileError::Kind::system, EISDIR, "Replace file: Is a directory",
         "a folder is in the way (/s/settings.json). Move it away and try again."},
        {FileError::Kind::system, ENOTDIR, "Create directory: Not a directory",
         "a file is in the way where a folder belongs (/s/settings.json). Move it away and try again."},
        {FileError::Kind::system, EWOULDBLOCK, "Set aside: Resource temporarily unavailable",
         "another Oculant process is repairing its folder (/s/settings.json). Try again in a moment."},
        {FileError::Kind::system, EROFS, "Write file: Read-only file system", "the disk is read-only (/s/settings.json)."},
        {FileError::Kind::system, EIO, "Write file: Input/output error",
         "the disk reported an error (/s/settings.json). Check the disk and try again."},
        {FileError::Kind::notRegularFile, EINVAL, "Read: not a regular file",
         "something other than a file is in its place (/s/settings.json). Move it away and try again."},
        {FileError::Kind::tooLarge, EFBIG, "Read: file is too large", "the file is too large to read (/s/settings.json)."},
        {FileError::Kind::system, EXDEV, "Replace file: Invalid cross-device link",
         "the system reported an error: invalid cross-device link (/s/settings.json)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const FileError error(c.kind, c.errorNumber, c.raw, "/s/settings.json");
        EXPECT_EQ(fileErrorText(error), c.words);
        EXPECT_EQ(failureText(error), c.words);
        // Once the file is out of the way, what happened stands alone: the first sentence.
        const std::string words = c.words;
        const std::string what = words.substr(0, words.find(". ") == std::string::npos ? words.size()
                                                                                         : words.find(". ") + 1);
        EXPECT_EQ(fileFaultText(error), what);
        EXPECT_EQ(faultText(error), what);
    }
    // Without a known path the words stand alone.
    EXPECT_EQ(fileErrorText(FileError(FileError::Kind::system, ENOSPC, "Write file: No space left on device")),
              "the disk is full. Free some space and try again.");
    // Anything else is already in the user's words.
    EXPECT_EQ(failureText(JSONDecodeError("Duplicate key \"holds\".")), "Duplicate key \"holds\".");
    EXPECT_EQ(faultText(JSONDecodeError("Duplicate key \"holds\".")), "Duplicate key \"holds\".");
}
