#pragma once

#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <filesystem>
#include <functional>

namespace oculant {

// The rule of one application per state directory: an advisory lock (flock) on "app.lock" in
// the state directory, held through the open file for as long as the lock lives. A crashed
// process loses it with its descriptors.
//
// The lock is on the file, not on its name: once "app.lock" or the whole state directory is
// removed, the name no longer leads to the locked file and another start could lock a new one.
// `keep()` makes the lock good again; the owner calls it whenever the state directory changed.
class SingleInstanceLock {
  public:
    static constexpr const char* fileName = "app.lock";

    // Makes the state directory (0700) and "app.lock" (0600 whatever the umask; a lock file of
    // this user with another mode is given 0600 back; never through a symbolic link; a folder,
    // link, FIFO or another user's file in its place is set aside first) and takes the lock.
    // Throws FileError when the state directory cannot be made (in words naming the path when a
    // file or a link to nothing stands there, which is never moved), SocketError "Open app lock",
    // and InputError "Oculant is already running for this state directory." when another process
    // holds the lock. A failed start holds nothing. Repairs of the lock file's path take turns
    // with every other acquirer's (setAsideStrayEntry): whatever the interleaving, at most one
    // holds the lock on the file that stands at the path, and a start that meets another's turn
    // for too long fails with FileError. `afterJudging`, for tests, runs between judging a stray
    // entry at the path and moving it, at the start and in every `keep()`.
    explicit SingleInstanceLock(const std::filesystem::path& stateDirectory,
                                std::function<void()> afterJudging = {});

    SingleInstanceLock(SingleInstanceLock&&) = default;
    SingleInstanceLock& operator=(SingleInstanceLock&&) = default;

    // Whether "app.lock" still names the locked file. When it does not (it was removed, renamed
    // or replaced, or the state directory went), makes the state directory and the file again
    // (setting aside what stands in the file's place, never anything at the folder's own path)
    // and takes the lock on it, giving up the one on the file that lost its name. False when
    // that cannot be done: the file is not this user's private file, another process holds its
    // lock (a start that is about to find this copy serving and end) or is repairing the path
    // this moment (its rename changes the folder, which calls again). The lock held so far
    // is kept then, and a later call tries again.
    bool keep();

    // Whether some process holds the lock of `stateDirectory`, that is whether an application
    // runs for it. Read from the system's lock table (/proc/locks), so the lock itself is never
    // touched; false when that cannot be told.
    static bool heldFor(const std::filesystem::path& stateDirectory);

  private:
    bool named() const;

    std::filesystem::path m_file;
    FileDescriptor m_descriptor;
    std::function<void()> m_afterJudging;
};

} // namespace oculant
