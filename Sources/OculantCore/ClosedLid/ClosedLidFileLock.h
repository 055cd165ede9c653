#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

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

    static constexpr double defaultTimeout = 5.0;
    static constexpr double defaultRetry = 0.025;

    // Creates the directory (0700, with parents; that error is thrown as FileError), after setting
    // aside a file or a link to no folder that stands in its place; opens or creates the lock file
    // (0600 whatever the umask, never through a symbolic link; one of this user's left with
    // another mode gets 0600 back), then tries the lock every `retry` seconds until `timeout` has
    // passed: ClosedLidSessionError lockTimeout then. Whatever stands at the lock file's path and
    // cannot be opened as one (a folder, a link) is no one's lock: it is set aside (a link removed,
    // anything else renamed beside it) and a lock file takes its place. When even that fails, or
    // locking fails otherwise than by contention, stateFolderUnusable at once. A lock is returned
    // only on the file that stands at the path once it is held. A triggered `stop` during a retry
    // throws CancellationError. No descriptor stays open after a throw.
    static std::unique_ptr<ClosedLidFileLock> acquire(const std::filesystem::path& file,
                                                      double timeout = defaultTimeout,
                                                      double retry = defaultRetry, std::stop_token stop = {},
                                                      const Timing& timing = Timing::system());

    // As acquire, but never creates or repairs a directory: the lock file's directory must already
    // exist (a missing one is stateFolderUnusable). For a lock beside a path given from outside.
    static std::unique_ptr<ClosedLidFileLock> acquireInExistingDirectory(
        const std::filesystem::path& file, double timeout = defaultTimeout, double retry = defaultRetry,
        std::stop_token stop = {}, const Timing& timing = Timing::system());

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
