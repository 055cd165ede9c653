// The closed-lid session lock: one held exclusive lock on the session's lock file.
#include "OculantCore/ClosedLid/Session/ClosedLidFileLock.h"

#include "OculantCore/ClosedLid/Power/CancellationError.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionError.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/SetAside.h"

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

ClosedLidFileLock::Opening ClosedLidFileLock::Opening::system() {
    return Opening{[](const std::filesystem::path& file, int flags) { return openPrivateFile(file, flags); },
                   ::geteuid(), {}};
}

namespace {

// The open descriptor is the file that stands at `path` now.
bool standsAt(int descriptor, const std::filesystem::path& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(descriptor, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// The open descriptor is a regular file of `user`'s: a FIFO or another user's file opens too.
bool ownFile(int descriptor, uid_t user) {
    struct stat open {};
    return ::fstat(descriptor, &open) == 0 && S_ISREG(open.st_mode) && open.st_uid == user;
}

[[noreturn]] void unusable() {
    throw ClosedLidSessionError(ClosedLidSessionError::Code::stateFolderUnusable);
}

// The lock file at `file`, opened: what stands there and is no lock file of ours is set aside
// for one; any other failure to open leaves the file in place. Throws stateFolderUnusable. An
// invalid descriptor means another acquirer is repairing the folder right now: wait as for a
// held lock.
FileDescriptor openLockFile(const std::filesystem::path& file, const ClosedLidFileLock::Opening& opening) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        FileDescriptor fd = opening.open(file, O_RDWR);
        if (fd.valid() && ownFile(fd.get(), opening.user))
            return fd;
        fd.reset();
        switch (entryStanding(file, opening.user)) {
        case EntryStanding::stray:
            try {
                (void)setAsideStrayEntry(file, opening.user, SetAsideRule{EntryKind::file, opening.afterJudging});
            } catch (const SetAsideBusy&) {
                return {};
            } catch (const FileError&) {
                unusable();
            }
            continue; // a lock file takes its place
        case EntryStanding::nothing:
            continue; // removed meanwhile: made anew
        case EntryStanding::ownFile:
        case EntryStanding::unknown:
            unusable(); // the lock file itself cannot be opened now: it stays as it is
        }
    }
    unusable();
}

} // namespace

std::unique_ptr<ClosedLidFileLock> ClosedLidFileLock::acquire(const std::filesystem::path& file,
                                                              double timeout, double retry,
                                                              std::stop_token stop, const Timing& timing,
                                                              const Opening& opening) {
    const std::filesystem::path directory = file.parent_path();
    if (directory.empty())
        return acquireInExistingDirectory(file, timeout, retry, std::move(stop), timing, opening);
    // A folder removed again between its making and the lock file's opening is made once more.
    constexpr int tries = 3;
    for (int attempt = 1;; ++attempt) {
        const auto removedAgain = [&] {
            struct stat status {};
            return attempt < tries && ::lstat(directory.c_str(), &status) != 0 && errno == ENOENT;
        };
        // The state folder's own path is never moved or replaced: a link there is the user's, and
        // what it leads to comes back with its disk.
        if (auto problem = stateFolderProblem(directory))
            throw ClosedLidSessionError(ClosedLidSessionError::Code::stateFolderUnusable, std::move(*problem));
        try {
            createDirectoryChain(directory);
            return acquireInExistingDirectory(file, timeout, retry, stop, timing, opening);
        } catch (const FileError&) {
            if (!removedAgain())
                throw;
        } catch (const ClosedLidSessionError& error) {
            if (error.code() != ClosedLidSessionError::Code::stateFolderUnusable || !removedAgain())
                throw;
        }
    }
}

std::unique_ptr<ClosedLidFileLock> ClosedLidFileLock::acquireInExistingDirectory(const std::filesystem::path& file,
                                                                                 double timeout, double retry,
                                                                                 std::stop_token stop,
                                                                                 const Timing& timing,
                                                                                 const Opening& opening) {
    const double deadline = timing.now() + timeout;
    for (;;) {
        FileDescriptor fd = openLockFile(file, opening);
        while (!fd.valid()) {
            if (timing.now() >= deadline)
                throw ClosedLidSessionError(ClosedLidSessionError::Code::lockTimeout);
            if (!timing.sleep(retry, stop))
                throw CancellationError();
            fd = openLockFile(file, opening);
        }
        for (;;) {
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
                if (standsAt(fd.get(), file))
                    return std::unique_ptr<ClosedLidFileLock>(new ClosedLidFileLock(fd.release()));
                break; // replaced while it was waited for: the file that stands there now counts
            }
            const int error = errno;
            if (error != EWOULDBLOCK && error != EINTR)
                unusable();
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
