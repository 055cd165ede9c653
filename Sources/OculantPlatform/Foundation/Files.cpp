#include "OculantPlatform/Foundation/Files.h"

#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <cerrno>
#include <cstring>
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

[[noreturn]] void fail(std::string_view context, int errorNumber) {
    throw FileError(FileError::Kind::system, errorNumber, systemErrorText(context, errorNumber));
}


} // namespace

void createDirectoryChain(const fs::path& directory) {
    if (directory.empty())
        return;
    fs::path current;
    for (const auto& part : directory) {
        current /= part;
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
            fail("Create directory " + current.string(), ENOTDIR);
        }
        fail("Create directory " + current.string(), error);
    }
}

void writeFileAtomically(const fs::path& path, std::string_view data) {
    const fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    createDirectoryChain(directory);

    std::string pattern = (directory / ("." + path.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0)
        fail("Create temporary file", errno);
    const std::string temporary(name.data());
    auto removeTemporary = [&] { ::unlink(temporary.c_str()); };

    if (::fchmod(fd.get(), 0600) != 0) {
        const int error = errno;
        removeTemporary();
        fail("Set file mode", error);
    }
    size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd.get(), data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            removeTemporary();
            fail("Write file", error);
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd.get()) != 0) {
        const int error = errno;
        removeTemporary();
        fail("Sync file", error);
    }
    if (::close(fd.release()) != 0) {
        const int error = errno;
        removeTemporary();
        fail("Close file", error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        removeTemporary();
        fail("Replace file", error);
    }
    if (::chmod(path.c_str(), 0600) != 0)
        fail("Set file mode", errno);
    // Make the rename durable as well.
    FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

std::optional<std::string> readBoundedFile(const fs::path& path, std::size_t limit) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENOENT)
            return std::nullopt;
        if (error == ELOOP)
            throw FileError(FileError::Kind::notRegularFile, error, "Read " + path.string() + ": not a regular file");
        fail("Read " + path.string(), error);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        fail("Read " + path.string(), errno);
    if (!S_ISREG(st.st_mode))
        throw FileError(FileError::Kind::notRegularFile, EINVAL, "Read " + path.string() + ": not a regular file");
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

    std::string data;
    constexpr size_t chunk = 64 * 1024;
    std::vector<char> buffer(chunk);
    while (true) {
        const size_t want = std::min(chunk, limit + 1 - data.size());
        const ssize_t n = ::read(fd.get(), buffer.data(), want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("Read " + path.string(), errno);
        }
        if (n == 0)
            break;
        data.append(buffer.data(), static_cast<size_t>(n));
        if (data.size() > limit)
            throw FileError(FileError::Kind::tooLarge, EFBIG, "Read " + path.string() + ": file is too large");
    }
    return data;
}

} // namespace oculant
