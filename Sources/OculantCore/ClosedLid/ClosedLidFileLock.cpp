#include "OculantCore/ClosedLid/ClosedLidFileLock.h"

#include "OculantCore/ClosedLid/CancellationError.h"
#include "OculantCore/ClosedLid/ClosedLidSessionError.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace oculant {

ClosedLidFileLock::Timing ClosedLidFileLock::Timing::system() {
    return Timing{
        [] { return SystemClock::shared().continuous(); },
        [](double seconds, const std::stop_token& stop) {
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            return !wake.wait_for(lock, stop, std::chrono::duration<double>(seconds), [] { return false; }) &&
                   !stop.stop_requested();
        },
    };
}

namespace {

// Moves whatever stands at `path` out of its way: a link goes (never what it names), anything
// else is renamed beside it with a ".set-aside-" suffix, so nothing of the user's is lost. True
// when nothing stands there any more.
bool setAside(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT;
    if (S_ISLNK(status.st_mode))
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    const std::string aside = path.string() + ".set-aside-" + UUID::random().string().substr(0, 8);
    return ::rename(path.c_str(), aside.c_str()) == 0 || errno == ENOENT;
}

// The open descriptor is the file that stands at `path` now.
bool standsAt(int descriptor, const std::filesystem::path& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(descriptor, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

} // namespace

std::unique_ptr<ClosedLidFileLock> ClosedLidFileLock::acquire(const std::filesystem::path& file,
                                                              double timeout, double retry,
                                                              std::stop_token stop, const Timing& timing) {
    const std::filesystem::path directory = file.parent_path();
    // A file, or a link to no folder, where the folder goes is set aside for a new folder.
    struct stat named {};
    struct stat followed {};
    if (!directory.empty() && ::lstat(directory.c_str(), &named) == 0 &&
        (::stat(directory.c_str(), &followed) != 0 || !S_ISDIR(followed.st_mode)))
        (void)setAside(directory);
    createDirectoryChain(directory);
    return acquireInExistingDirectory(file, timeout, retry, std::move(stop), timing);
}

std::unique_ptr<ClosedLidFileLock> ClosedLidFileLock::acquireInExistingDirectory(const std::filesystem::path& file,
                                                                                 double timeout, double retry,
                                                                                 std::stop_token stop,
                                                                                 const Timing& timing) {
    const double deadline = timing.now() + timeout;
    for (;;) {
        // 0600 whatever the umask; one left unopenable by an earlier run gets its mode back.
        FileDescriptor fd = openPrivateFile(file, O_RDWR);
        if (!fd.valid()) {
            // What stands there (a folder, a link, a file that cannot be opened) is no one's lock:
            // a lock file takes its place.
            if (setAside(file))
                fd = openPrivateFile(file, O_RDWR);
            if (!fd.valid())
                throw ClosedLidSessionError(ClosedLidSessionError::Code::stateFolderUnusable);
        }
        for (;;) {
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
                if (standsAt(fd.get(), file))
                    return std::unique_ptr<ClosedLidFileLock>(new ClosedLidFileLock(fd.release()));
                break; // replaced while it was waited for: the file that stands there now counts
            }
            const int error = errno;
            if (error != EWOULDBLOCK && error != EINTR)
                throw ClosedLidSessionError(ClosedLidSessionError::Code::stateFolderUnusable);
            if (timing.now() >= deadline)
                throw ClosedLidSessionError(ClosedLidSessionError::Code::lockTimeout);
            if (!timing.sleep(retry, stop))
                throw CancellationError();
        }
        if (timing.now() >= deadline)
            throw ClosedLidSessionError(ClosedLidSessionError::Code::lockTimeout);
    }
}

ClosedLidFileLock::~ClosedLidFileLock() {
    release();
}

void ClosedLidFileLock::release() {
    int descriptor = -1;
    {
        std::lock_guard lock(m_guard);
        descriptor = std::exchange(m_descriptor, -1);
    }
    if (descriptor >= 0) {
        ::flock(descriptor, LOCK_UN);
        ::close(descriptor);
    }
}

bool ClosedLidFileLock::held() const {
    std::lock_guard lock(m_guard);
    return m_descriptor >= 0;
}

} // namespace oculant
