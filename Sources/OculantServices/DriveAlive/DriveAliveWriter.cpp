#include "OculantServices/DriveAlive/DriveAliveWriter.h"

#include "OculantCore/ClosedLid/Power/CancellationError.h"
#include "OculantServices/DriveAlive/DriveAliveError.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace oculant::DriveAliveWriter {
namespace {

constexpr std::size_t maximumNameBytes = 255;

void checkCancelled(const std::stop_token& stop) {
    if (stop.stop_requested())
        throw CancellationError();
}

[[noreturn]] void throwErrno() { throw DriveAliveError::posix(errno); }

bool acceptableLocation(const std::string& directory, std::string_view name) {
    return !directory.empty() && directory.front() == '/' && directory.find('\0') == std::string::npos &&
           name.starts_with(filePrefix) && name.find('/') == std::string_view::npos &&
           name.size() <= maximumNameBytes && name.find('\0') == std::string_view::npos;
}

void writeAll(int file, const std::stop_token& stop, const FileCalls& calls) {
    const double uptime = SystemClock::shared().uptime();
    std::array<unsigned char, sizeof uptime> bytes{};
    std::memcpy(bytes.data(), &uptime, sizeof uptime);

    std::size_t written = 0;
    while (written < bytes.size()) {
        checkCancelled(stop);
        errno = 0;
        const ssize_t result = calls.write(file, bytes.data() + written, bytes.size() - written);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            throwErrno();
        }
        // Nothing written and no errno to say why: reported as EIO by DriveAliveError::posix.
        if (result == 0)
            throwErrno();
        written += static_cast<std::size_t>(result);
    }
}

void sync(int file, const std::stop_token& stop, const FileCalls& calls) {
    while (calls.fsync(file) != 0) {
        if (errno != EINTR)
            throwErrno();
        checkCancelled(stop);
    }
}

} // namespace

void write(const std::filesystem::path& directory, std::string_view name,
           const std::function<void(int directoryFD)>& validate, std::stop_token stop,
           const FileCalls& calls) {
    // 1. The location.
    if (!acceptableLocation(directory.native(), name))
        throw DriveAliveError(DriveAliveError::invalidLocation);
    const std::string fileName(name);

    // 2. The directory itself, never a symbolic link to one.
    checkCancelled(stop);
    FileDescriptor folder(::open(directory.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        throwErrno();

    // 3. The caller's proof that this is still the right directory.
    validate(folder.get());
    checkCancelled(stop);

    // 4. A new file, never an existing entry.
    FileDescriptor file(::openat(folder.get(), fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 0600));
    if (!file.valid())
        throwErrno();

    // 5. Fill, sync and delete; whatever fails on the way deletes the file before reporting.
    try {
        writeAll(file.get(), stop, calls);
        sync(file.get(), stop, calls);
        if (::unlinkat(folder.get(), fileName.c_str(), 0) != 0)
            throwErrno();
    } catch (...) {
        file.reset();
        ::unlinkat(folder.get(), fileName.c_str(), 0);
        throw;
    }
    // 6. The file, then the directory.
    file.reset();
    folder.reset();
}

} // namespace oculant::DriveAliveWriter
