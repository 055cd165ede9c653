#pragma once

#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace oculant {

// A failed file operation: a fixed context text, ": " and the system's text for the error, and
// the path it concerned when one is known. FileErrorText turns it into the user's words.
class FileError : public std::runtime_error {
public:
    enum class Kind { missing, notRegularFile, tooLarge, system };
    FileError(Kind kind, int errorNumber, const std::string& message, std::filesystem::path path = {})
        : std::runtime_error(message), m_kind(kind), m_errorNumber(errorNumber), m_path(std::move(path)) {}
    Kind kind() const { return m_kind; }
    int errorNumber() const { return m_errorNumber; }
    const std::filesystem::path& path() const { return m_path; }

private:
    Kind m_kind;
    int m_errorNumber;
    std::filesystem::path m_path;
};

// "context: <strerror(errno)>"
std::string systemErrorText(std::string_view context, int errorNumber);

// Creates every missing directory of the chain with mode 0700; existing directories keep
// their mode. An existing directory costs one stat; otherwise only the missing tail of the
// chain is made. Throws FileError.
void createDirectoryChain(const std::filesystem::path& directory);

struct FileStamp;

// Writes `data` to `path` atomically: a 0600 temporary file in the same directory, fsync,
// rename over the target, then mode 0600. Missing parent directories are created 0700.
// The temporary file is named ".<file name>.oculant-save-XXXXXX" (six letters or digits).
// Returns the stamp of the file written, taken through its own descriptor, so that a file put
// at the path by someone else just after the rename is never taken for it.
FileStamp writeFileAtomically(const std::filesystem::path& path, std::string_view data);
// writeFileAtomically with a last look before the rename: `beforeReplace` runs once the
// temporary file is complete and synced; when it throws, the temporary file is removed, the
// target is left as it was and the exception passes on. Returns the written file's stamp.
FileStamp writeFileAtomicallyChecked(const std::filesystem::path& path, std::string_view data,
                                     const std::function<void()>& beforeReplace);
// writeFileAtomically without the syncs, for runtime records that describe the running
// system only (they name their boot) and are read back by running processes alone: readers
// still find the old or the new file whole, but nothing waits for the disk. Not for state
// that must outlive a power cut.
void replaceRuntimeFile(const std::filesystem::path& path, std::string_view data);

// Writes `data` to a new file at `path`: created 0600, never over an existing entry (a symbolic
// link included), synced, then set to 0600. A file cut short by a failed write is removed.
// Throws FileError (EEXIST when something is already there).
void writeNewFile(const std::filesystem::path& path, std::string_view data);

// Opens the private file `path` with `flags` (O_RDWR, or O_RDONLY for a file that is only
// locked), creating it when missing; never through a final symbolic link; close-on-exec. The file
// is 0600 whatever the umask: a new one, and an existing regular file of this user with another
// mode, also one this user can no longer open (0400, left by a run under a restrictive umask),
// whose mode is put right before it is opened again. Anything else at the path is left as it is.
// Returns an invalid descriptor with errno set when the file cannot be opened. Never throws.
FileDescriptor openPrivateFile(const std::filesystem::path& path, int flags);

// What tells one version of a file from another without reading it: device, inode, size,
// modification and change times, and mode. A file replaced by writeFileAtomically always gets a
// new stamp; so does one edited in place, even when its size and modification time are put back
// (the change time cannot be set).
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    std::uint32_t mode = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of `path` itself (a final symbolic link is not followed); nothing when it cannot
// be examined. Never throws.
std::optional<FileStamp> fileStamp(const std::filesystem::path& path);

// Whether a directory entry's name is one writeFileAtomically gives its temporary files.
bool isAtomicWriteTemporaryName(std::string_view name);

// Removes the temporary files that saves cut short (by a crash) left in `directory`: entries
// whose names writeFileAtomically makes, that are regular files owned by this user. Links are
// never followed and subfolders are not entered. Call it only while no other process may be
// saving there. A directory that cannot be read has nothing removed. Returns how many were
// removed; never throws. `directory` itself is followed when it is a link only with
// `followLink` (the state folder's own path is the user's to place; "recovery" within it is not).
std::size_t removeAbandonedTemporaryFiles(const std::filesystem::path& directory, bool followLink = true);

// The folder beside a state file that keeps the files that could not be read.
inline constexpr std::string_view recoveryFolderName = "recovery";

// Sets aside whatever stands at `file` (a file of any size or mode, a folder, a FIFO, a link) by
// renaming it, unread, to "recovery/<stem>-<UUID><extension>" beside it. "recovery/" is a private
// folder of this user's, made when missing and set to 0700; whatever else stands at its path (a
// link, a file, a FIFO, another user's folder) is set aside as setAsideStrayEntry does, never
// followed, and the folder made in its place. The entry keeps its mode. Returns the new path.
// Throws FileError (Kind::missing when nothing is there); on failure the entry stays where it was.
std::filesystem::path setAsideUnreadable(const std::filesystem::path& file);

// Reads a regular file of at most `limit` bytes without following a final symbolic link and
// without blocking on a FIFO. Returns nothing when the file does not exist; throws FileError
// for anything that is not a regular file, is larger than the limit, or cannot be read.
std::optional<std::string> readBoundedFile(const std::filesystem::path& path, std::size_t limit);

// The same read for files whose absence and faults mean the same (what /proc and /sys say,
// small records): nothing whenever readBoundedFile would give nothing or throw.
std::optional<std::string> readBoundedFileQuietly(const std::filesystem::path& path, std::size_t limit);

} // namespace oculant
