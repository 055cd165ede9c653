#pragma once

#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <filesystem>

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
    // holds the lock. A failed start holds nothing.
    explicit SingleInstanceLock(const std::filesystem::path& stateDirectory);

    SingleInstanceLock(SingleInstanceLock&&) = default;
    SingleInstanceLock& operator=(SingleInstanceLock&&) = default;

    // Whether "app.lock" still names the locked file. When it does not (it was removed, renamed
    // or replaced, or the state directory went), makes the state directory and the file again
    // (setting aside what stands in the file's place, never anything at the folder's own path)
    // and takes the lock on it, giving up the one on the file that lost its name. False when
    // that cannot be done: the file is not this user's private file, or another process holds
    // its lock (a start that is about to find this copy serving and end). The lock held so far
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
};

} // namespace oculant
