#include "OculantPlatform/Foundation/Files.h"

#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/SetAside.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace oculant {

namespace fs = std::filesystem;

std::string systemErrorText(std::string_view context, int errorNumber) {
    return std::string(context) + ": " + std::strerror(errorNumber);
}

namespace {

[[noreturn]] void fail(std::string_view context, int errorNumber, const fs::path& path = {}) {
    throw FileError(FileError::Kind::system, errorNumber, systemErrorText(context, errorNumber), path);
}

FileStamp stampOf(const struct stat& st) {
    return FileStamp{static_cast<std::uint64_t>(st.st_dev),       static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::int64_t>(st.st_size),       static_cast<std::int64_t>(st.st_mtim.tv_sec),
                     static_cast<std::int64_t>(st.st_mtim.tv_nsec), static_cast<std::int64_t>(st.st_ctim.tv_sec),
                     static_cast<std::int64_t>(st.st_ctim.tv_nsec), static_cast<std::uint32_t>(st.st_mode)};
}

// Between the target's name and the six characters mkostemp fills in. Distinctive, so that the
// clean-up at start never matches a file of the user's.
constexpr std::string_view temporaryMarker = ".oculant-save-";
constexpr std::size_t temporaryRandomLength = 6;

bool isTemporaryRandomCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

void createDirectoryChain(const fs::path& directory) {
    if (directory.empty())
        return;
    // Skip the part of the chain that exists: go up to the nearest existing directory and make
    // only what lies below it. Anything in the way is met by the mkdir below, which reports it.
    fs::path existing = directory;
    while (!existing.empty()) {
        struct stat st {};
        if (::stat(existing.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            break;
        const fs::path parent = existing.parent_path();
        existing = parent == existing ? fs::path() : parent;
    }
    if (existing == directory)
        return;
    const auto skipped = std::distance(existing.begin(), existing.end());
    fs::path current;
    std::ptrdiff_t index = 0;
    for (const auto& part : directory) {
        current /= part;
        if (index++ < skipped)
            continue;
        if (::mkdir(current.c_str(), 0700) == 0) {
            // mkdir applies the umask; make sure the new directory is exactly 0700.
            ::chmod(current.c_str(), 0700);
            continue;
        }
        const int error = errno;
        if (error == EEXIST) {
            struct stat st {};
            if (::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                continue;
            fail("Create directory " + current.string(), ENOTDIR, current);
        }
        fail("Create directory " + current.string(), error, current);
    }
}

std::optional<FileStamp> fileStamp(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

namespace {

// Writes all of `data` to `fd` and, with `sync`, syncs it; on failure runs `discard` and throws
// (naming `path`).
void writeAll(int fd, std::string_view data, bool sync, const std::function<void()>& discard, const fs::path& path) {
    size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            discard();
            fail("Write file", error, path);
        }
        written += static_cast<size_t>(n);
    }
    if (sync && ::fsync(fd) != 0) {
        const int error = errno;
        discard();
        fail("Sync file", error, path);
    }
}

FileStamp replaceFile(const fs::path& path, std::string_view data, bool sync,
                      const std::function<void()>& beforeReplace) {
    const fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    createDirectoryChain(directory);

    std::string pattern =
        (directory / ("." + path.filename().string() + std::string(temporaryMarker) + "XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0)
        fail("Create temporary file", errno, path);
    const std::string temporary(name.data());
    auto removeTemporary = [&] { ::unlink(temporary.c_str()); };

    if (::fchmod(fd.get(), 0600) != 0) {
        const int error = errno;
        removeTemporary();
        fail("Set file mode", error, path);
    }
    writeAll(fd.get(), data, sync, removeTemporary, path);
    if (beforeReplace) {
        try {
            beforeReplace();
        } catch (...) {
            removeTemporary();
            throw;
        }
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        removeTemporary();
        fail("Replace file", error, path);
    }
    // The mode and the stamp through the descriptor: they are the written file's, whatever
    // stands at the path by now. The rename and the mode change move its change time, so the
    // stamp is taken after both.
    if (::fchmod(fd.get(), 0600) != 0)
        fail("Set file mode", errno, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        fail("Examine file", errno, path);
    const FileStamp stamp = stampOf(st);
    if (::close(fd.release()) != 0)
        fail("Close file", errno, path);
    if (!sync)
        return stamp;
    // Make the rename durable as well.
    FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
    return stamp;
}

} // namespace

FileStamp writeFileAtomically(const fs::path& path, std::string_view data) {
    return replaceFile(path, data, true, nullptr);
}

FileStamp writeFileAtomicallyChecked(const fs::path& path, std::string_view data,
                                     const std::function<void()>& beforeReplace) {
    return replaceFile(path, data, true, beforeReplace);
}

void replaceRuntimeFile(const fs::path& path, std::string_view data) {
    replaceFile(path, data, false, nullptr);
}

void writeNewFile(const fs::path& path, std::string_view data) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        fail("Create " + path.string(), errno, path);
    const auto discard = [&] { ::unlink(path.c_str()); };
    writeAll(fd.get(), data, true, discard, path);
    // The descriptor's own file, whatever the name points at by now.
    if (::fchmod(fd.get(), 0600) != 0) {
        const int error = errno;
        discard();
        fail("Set file mode", error, path);
    }
    if (::close(fd.release()) != 0) {
        const int error = errno;
        discard();
        fail("Close file", error, path);
    }
}

FileDescriptor openPrivateFile(const fs::path& path, int flags) {
    constexpr mode_t mode = 0600;
    flags |= O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    FileDescriptor fd(::open(path.c_str(), flags, mode));
    if (!fd.valid() && errno == EACCES) {
        // A file of ours that a restrictive umask left without the permission we ask for: put
        // its mode right through a handle on that very entry, then open it again. A descriptor
        // opened with O_PATH takes no fchmod; its /proc name does not follow a link at the path.
        const FileDescriptor handle(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (handle.valid() && ::fstat(handle.get(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid()) {
            const std::string name = "/proc/self/fd/" + std::to_string(handle.get());
            if (::chmod(name.c_str(), mode) == 0)
                fd.reset(::open(path.c_str(), flags, mode));
        }
        if (!fd.valid())
            errno = EACCES;
    }
    if (!fd.valid())
        return fd;
    // open gave a new file `mode` less the umask, and an old one keeps what it had.
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 07777) != mode)
        ::fchmod(fd.get(), mode);
    return fd;
}

bool isAtomicWriteTemporaryName(std::string_view name) {
    // "." + a non-empty target name + the marker + the random part.
    if (name.size() < 2 + temporaryMarker.size() + temporaryRandomLength || name.front() != '.')
        return false;
    const std::string_view random = name.substr(name.size() - temporaryRandomLength);
    const std::string_view rest = name.substr(0, name.size() - temporaryRandomLength);
    return rest.ends_with(temporaryMarker) &&
           std::all_of(random.begin(), random.end(), isTemporaryRandomCharacter);
}

std::size_t removeAbandonedTemporaryFiles(const fs::path& directory, bool followLink) {
    const int descriptor =
        ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (descriptor < 0)
        return 0;
    DIR* listing = ::fdopendir(descriptor);
    if (!listing) {
        ::close(descriptor);
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (isAtomicWriteTemporaryName(entry->d_name))
            names.emplace_back(entry->d_name);
    std::size_t removed = 0;
    const uid_t user = ::geteuid();
    for (const auto& name : names) {
        struct stat st {};
        if (::fstatat(descriptor, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != user)
            continue;
        if (::unlinkat(descriptor, name.c_str(), 0) == 0)
            ++removed;
    }
    ::closedir(listing); // closes the descriptor too
    return removed;
}

fs::path setAsideUnreadable(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0)
        throw FileError(errno == ENOENT ? FileError::Kind::missing : FileError::Kind::system, errno,
                        systemErrorText("Set aside " + file.string(), errno), file);
    // "recovery" is an entry of the state folder like any other: a link, a file, a FIFO or
    // another user's folder there is set aside and a private folder made in its place. The file
    // is then moved into the folder that was opened, never through a link.
    const fs::path recovery = file.parent_path() / recoveryFolderName;
    (void)setAsideStrayEntry(recovery, ::geteuid(), SetAsideRule{EntryKind::folder, {}});
    if (::mkdir(recovery.c_str(), 0700) != 0 && errno != EEXIST)
        fail("Create directory " + recovery.string(), errno, recovery);
    const FileDescriptor folder(::open(recovery.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid())
        fail("Open directory " + recovery.string(), errno == ELOOP ? ENOTDIR : errno, recovery);
    struct stat held {};
    if (::fstat(folder.get(), &held) != 0)
        fail("Open directory " + recovery.string(), errno, recovery);
    if (held.st_uid != ::geteuid())
        fail("Open directory " + recovery.string(), EPERM, recovery);
    if (::fchmod(folder.get(), 0700) != 0)
        fail("Set directory mode", errno, recovery);
    const std::string name = file.stem().string() + "-" + UUID::random().string() + file.extension().string();
    // A rename needs nothing of the entry itself: no read, no permission on it, whatever it is.
    // The name is new, so nothing is ever replaced by it.
    int renamed = ::renameat2(AT_FDCWD, file.c_str(), folder.get(), name.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && errno == EINVAL) // a file system without the flag
        renamed = ::renameat(AT_FDCWD, file.c_str(), folder.get(), name.c_str());
    if (renamed != 0)
        fail("Set aside " + file.string(), errno, file);
    // The entry keeps its mode: the folder it is kept in is private.
    return recovery / name;
}

std::optional<std::string> readBoundedFile(const fs::path& path, std::size_t limit) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENOENT)
            return std::nullopt;
        if (error == ELOOP)
            throw FileError(FileError::Kind::notRegularFile, error, "Read " + path.string() + ": not a regular file",
                            path);
        fail("Read " + path.string(), error, path);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        fail("Read " + path.string(), errno, path);
    if (!S_ISREG(st.st_mode))
        throw FileError(FileError::Kind::notRegularFile, EINVAL, "Read " + path.string() + ": not a regular file",
                        path);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

    // Read straight into the result, sized from the file's length (plus one byte, so that the
    // end is seen without growing); a file that grows while it is read still grows the buffer,
    // never past one byte over the limit.
    constexpr size_t chunk = 64 * 1024;
    const size_t expected = st.st_size > 0 ? static_cast<size_t>(st.st_size) : chunk;
    std::string data(std::min(expected, limit) + 1, '\0');
    size_t used = 0;
    while (true) {
        if (used == data.size())
            data.resize(std::min(limit + 1, data.size() + std::max(chunk, data.size() / 2)));
        const ssize_t n = ::read(fd.get(), data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("Read " + path.string(), errno, path);
        }
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
        if (used > limit)
            throw FileError(FileError::Kind::tooLarge, EFBIG, "Read " + path.string() + ": file is too large", path);
    }
    data.resize(used);
    return data;
}

std::optional<std::string> readBoundedFileQuietly(const std::filesystem::path& path, std::size_t limit) {
    try {
        return readBoundedFile(path, limit);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

} // namespace oculant
