#pragma once

#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantControl/Socket/SocketEndpoint.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <sys/un.h>
#include <thread>

namespace oculant {

// The application's control socket: one request line in, one reply line out per connection.
// It also owns the single-instance rule, one application per state directory, through an
// advisory lock on "app.lock" taken before the socket is touched.
//
// One thread accepts; each connection is served on a worker thread of its own, which reads the
// request, passes it to the handler, writes the one reply and closes the connection. Only
// connections from this user's processes are served. The same thread watches the socket
// directory (inotify, so an idle server never wakes): when the socket file or its directory is
// removed while the server runs, it makes them again, with the same checks as at the start.
class LocalSocketServer {
  public:
    // Called on a connection's worker thread, possibly on several at once; it serialises its own
    // work (the application hands the request to its main thread and waits for the reply).
    // Never fails: an exception it lets out becomes an "invalidRequest" reply.
    using Handler = std::function<ControlResponse(const ControlRequest&)>;

    struct Options {
        // Seconds for the whole request line from the connection's acceptance, and for each write
        // of its reply.
        double ioTimeout = 3;
        std::size_t maximumConnections = 64; // connections served at once; more are closed unanswered
    };

    // Starts listening. "app.lock" is made 0600 whatever the umask, and a lock file of this user
    // with another mode is given 0600 back. Throws FileError when the state directory cannot be
    // made, SocketError ("Open app lock", "Create control socket", "Listen on control socket")
    // and InputError ("Oculant is already running for this state directory.", the socket
    // directory's check, "Control socket path is too long."). A failed start leaves no
    // descriptor open and no lock.
    LocalSocketServer(const SocketEndpoint& endpoint, Handler handler);
    LocalSocketServer(const SocketEndpoint& endpoint, Handler handler, Options options);
    ~LocalSocketServer();

    LocalSocketServer(const LocalSocketServer&) = delete;
    LocalSocketServer& operator=(const LocalSocketServer&) = delete;

    // Stops accepting and tears down: closes the listener, removes the socket file and the
    // socket directory, and releases the lock ("app.lock" stays). Connections already accepted
    // still get their replies. Safe to call more than once.
    void stop();

    const SocketEndpoint& endpoint() const { return m_endpoint; }

    struct Shared;

  private:
    void bindSocket();
    void restoreSocket();
    void acceptLoop(std::stop_token stop);
    void acceptPending();
    void tearDown();

    SocketEndpoint m_endpoint;
    std::shared_ptr<Shared> m_shared;
    sockaddr_un m_address{};
    FileDescriptor m_lock;
    FileDescriptor m_listener;
    FileDescriptor m_wake;    // an eventfd that ends the accept loop
    FileDescriptor m_watch;   // inotify on the socket directory; invalid when the system has none
    int m_watched = -1;       // the directory's watch
    dev_t m_socketDevice = 0; // the socket file the listener is bound to
    ino_t m_socketInode = 0;
    std::jthread m_acceptor;
    bool m_stopped = false;
};

} // namespace oculant
