#pragma once

#include "OculantControl/Socket/SocketEndpoint.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <sys/un.h>

namespace oculant {

// A listener at one socket file ("control.sock", "activation.sock") in the endpoint's socket
// directory, made again when a cleaner of /tmp removes the file or the directory. Each bind
// works the socket directory out once, at that moment (the shared folder in /tmp, or a private
// one of the user's when that is not the user's own, see SocketEndpoint::directory), and the
// address, the watch, the file it owns and the file it removes on tear-down all come from that
// one answer. The directory is watched (inotify, so an idle server never wakes); the owner puts
// `watch()` in its event loop and calls `restore()` when it is readable. Not thread-safe: the
// owner's serving thread only.
class SocketBinding {
  public:
    SocketBinding(SocketEndpoint endpoint, std::string fileName);
    ~SocketBinding();

    SocketBinding(const SocketBinding&) = delete;
    SocketBinding& operator=(const SocketBinding&) = delete;

    // Makes the socket directory (private, 0700) or checks it, watches it, and binds a new
    // listener, non-blocking, its file 0600. A path that a live process serves is left to it.
    // Throws InputError (the directory's check, "Oculant is already running for this state
    // directory.", "Control socket path is too long.") and SocketError.
    void bind();
    // Looks at what changed in the directory. When the file this binding bound is no longer at
    // its path, binds anew, in the directory worked out now; true when it did, and the owner
    // watches the new `listener()`. When it cannot (no directory can be made the user's now, a
    // live process serves the path, no descriptor or no room is left), `failure()` says why
    // until a later call binds: the owner calls it again `retryDelay()` seconds later, and on
    // every change in the directory, so that the socket is back soon after the obstacle goes.
    bool restore();
    // Why the last rebind failed; nothing once bound again (and before any failure).
    const std::optional<std::string>& failure() const { return m_failure; }
    // Seconds until the next try after a failure: a quarter of a second at first, doubling up
    // to a second while the failures go on.
    double retryDelay() const;
    // Closes the listener and stops watching; removes the file it bound, unless another live
    // process serves that path now, and with `removeDirectory` the directory it bound in. Safe
    // to call more than once.
    void tearDown(bool removeDirectory);

    int listener() const { return m_listener.get(); }
    // Invalid when the system has no inotify: the socket is served all the same, only not put
    // back when removed.
    int watch() const { return m_watch.get(); }
    // The directory and the file of the last bind.
    const std::filesystem::path& directory() const { return m_directory; }
    const std::filesystem::path& path() const { return m_path; }
    // Whether the path of the last bind names the socket file this binding made.
    bool ownsPath() const;

  private:
    SocketEndpoint m_endpoint;
    std::string m_fileName;
    std::filesystem::path m_directory;
    std::filesystem::path m_path;
    sockaddr_un m_address{};
    FileDescriptor m_listener;
    FileDescriptor m_watch;
    int m_watched = -1;       // the directory's watch
    dev_t m_socketDevice = 0; // the socket file the listener is bound to
    ino_t m_socketInode = 0;
    bool m_bound = false;
    std::optional<std::string> m_failure;
    int m_failures = 0; // rebinds failed in a row
};

} // namespace oculant
