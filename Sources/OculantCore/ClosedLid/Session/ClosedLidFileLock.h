// The closed-lid session lock: one held exclusive lock on the session's lock file.
#pragma once

#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <sys/types.h>

namespace oculant {

// One held exclusive lock on the closed-lid session's lock file (BSD flock). The application and
// the crash-recovery watchdog both take it around every change of the session marker and of the
// power setting. Each acquisition opens its own descriptor, so a second acquisition in the same
// process conflicts with a held one exactly as one in another process does. The descriptor is
// close-on-exec: no child ever keeps the lock.
class ClosedLidFileLock {
  public:
    // How long the wait takes; `system()` is the continuous clock (CLOCK_BOOTTIME). Tests pass
    // virtual time. `sleep` returns false when `stop` was triggered during it.
    struct Timing {
        std::function<double()> now;
        std::function<bool(double seconds, const std::stop_token& stop)> sleep;
        static Timing system();
    };

    // How the lock file is opened and whose files count as ours; tests pass a failing open, or
    // another user, to stand for what CI (running as root) cannot make.
    struct Opening {
        std::function<FileDescriptor(const std::filesystem::path& file, int flags)> open;
        uid_t user = 0;
        // Runs between judging a stray entry at the path and moving it (SetAsideRule).
        std::function<void()> afterJudging;
        static Opening system(); // openPrivateFile, the effective user
    };

    static constexpr double defaultTimeout = 5.0;
    static constexpr double defaultRetry = 0.025;

    // Creates the directory (0700, with parents; that error is thrown as FileError) unless
    // something other than a folder stands at its own path (a file, a link to nothing): that is
    // never moved (a link there is the user's), and stateFolderUnusable is thrown, saying what
    // stands there; one removed again before the lock file is open is made again (three tries in
    // all). Then opens or creates the lock file (0600 whatever the umask, never through a
    // symbolic link) and tries the lock every `retry` seconds until `timeout` has passed:
    // ClosedLidSessionError lockTimeout then. What stands at the lock file's path decides when it
    // is not this user's regular file: a folder, a link, a FIFO or another user's file is no
    // one's lock, and is set aside (setAsideStrayEntry) for a lock file; while another acquirer
    // is setting an entry aside in the folder, this one waits as for a held lock, so that at
    // most one of them holds the lock file that stands at the path. When the open fails for
    // any other reason (no descriptors left, an I/O error), the file in place is never moved:
    // stateFolderUnusable at once, as when locking fails otherwise than by contention. A lock is
    // returned only on the file that stands at the path once it is held. A triggered `stop`
    // during a retry throws CancellationError. No descriptor stays open after a throw.
    static std::unique_ptr<ClosedLidFileLock> acquire(const std::filesystem::path& file,
                                                      double timeout = defaultTimeout,
                                                      double retry = defaultRetry, std::stop_token stop = {},
                                                      const Timing& timing = Timing::system(),
                                                      const Opening& opening = Opening::system());

    // As acquire, but never creates a directory: the lock file's directory must already exist
    // (a missing one is stateFolderUnusable). For a lock beside a path given from outside.
    static std::unique_ptr<ClosedLidFileLock> acquireInExistingDirectory(
        const std::filesystem::path& file, double timeout = defaultTimeout, double retry = defaultRetry,
        std::stop_token stop = {}, const Timing& timing = Timing::system(),
        const Opening& opening = Opening::system());

    ~ClosedLidFileLock();
    ClosedLidFileLock(const ClosedLidFileLock&) = delete;
    ClosedLidFileLock& operator=(const ClosedLidFileLock&) = delete;

    // Gives the lock up; calling it again does nothing.
    void release();
    bool held() const;

  private:
    explicit ClosedLidFileLock(int descriptor) : m_descriptor(descriptor) {}

    mutable std::mutex m_guard; // guards m_descriptor only
    int m_descriptor = -1;
};

} // namespace oculant
