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

namespace oculant {

// The application's control socket: one request line in, one reply line out per connection.
// It also owns the single-instance rule, one application per state directory, through an
// advisory lock on "app.lock" taken before the socket is touched.
//
// One thread serves every connection from one event loop: it accepts, reads request lines as
// their bytes arrive, hands each complete request to the handler and writes the reply once the
// handler answers, however long that takes; no thread ever waits for a handler. Only
// connections from this user's processes are served. The same thread watches the socket
// directory (inotify, so an idle server never wakes): when the socket file or its directory is
// removed while the server runs, it makes them again, with the same checks as at the start.
class LocalSocketServer {
  public:
    class Loop;
    struct ReplyTicket;
    // Answers one request. Any thread, exactly once; a second call does nothing. Calling it
    // after the connection timed out or closed, or after the server is gone, drops the reply;
    // a connection whose reply is dropped without a call is closed unanswered. Copies answer
    // the same request.
    class Reply {
      public:
        Reply() = default; // answers nothing
        void operator()(ControlResponse response) const;
        // Whether the client has closed its connection without waiting for the answer (it gave
        // up: its time-out passed, it was interrupted). Any thread, before the answer: a caller
        // checks it right before carrying the request out, and drops the reply instead when it
        // is true, so that a request nobody waits for any more is not carried out later. It
        // looks at the connection itself, whichever thread serves it; false once answered.
        bool callerGone() const;

      private:
        friend class Loop;
        explicit Reply(std::shared_ptr<ReplyTicket> ticket) : m_ticket(std::move(ticket)) {}
        std::shared_ptr<ReplyTicket> m_ticket;
    };
    // Called on the server's thread, one request at a time; it must not wait: it hands the
    // request on (the application posts it to its main thread) and calls `reply` when the
    // answer is ready. An exception it lets out before replying becomes an "invalidRequest"
    // reply.
    using Handler = std::function<void(const ControlRequest&, Reply reply)>;
    // A handler that answers at once, on the server's thread (stand-ins and benchmarks); it
    // must not wait either.
    using Answer = std::function<ControlResponse(const ControlRequest&)>;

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
    // descriptor open, no thread and no lock.
    LocalSocketServer(const SocketEndpoint& endpoint, Handler handler);
    LocalSocketServer(const SocketEndpoint& endpoint, Handler handler, Options options);
    LocalSocketServer(const SocketEndpoint& endpoint, Answer answer);
    LocalSocketServer(const SocketEndpoint& endpoint, Answer answer, Options options);
    ~LocalSocketServer();

    LocalSocketServer(const LocalSocketServer&) = delete;
    LocalSocketServer& operator=(const LocalSocketServer&) = delete;

    // Stops accepting and tears down: closes the listener, removes the socket file and the
    // socket directory, and releases the lock ("app.lock" stays). Connections already accepted
    // still get their replies: the loop serves them on, also past the server's destruction,
    // and ends with the last of them. Safe to call more than once.
    void stop();

    const SocketEndpoint& endpoint() const { return m_endpoint; }

    // Whether some process holds the single-instance lock of `stateDirectory`, that is whether
    // an application runs for it, served socket or not. Read from the system's lock table
    // (/proc/locks), so the lock itself is never touched; false when that cannot be told.
    static bool holdsStateDirectory(const std::filesystem::path& stateDirectory);

  private:
    void bindSocket();
    void restoreSocket();
    void tearDown();

    SocketEndpoint m_endpoint;
    std::shared_ptr<Loop> m_loop;
    sockaddr_un m_address{};
    FileDescriptor m_lock;
    FileDescriptor m_listener;
    FileDescriptor m_watch;   // inotify on the socket directory; invalid when the system has none
    int m_watched = -1;       // the directory's watch
    dev_t m_socketDevice = 0; // the socket file the listener is bound to
    ino_t m_socketInode = 0;
    bool m_stopped = false;
};

} // namespace oculant
