#pragma once

#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Socket/DescriptorBudget.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantControl/Socket/SingleInstanceLock.h"
#include "OculantControl/Socket/SocketBinding.h"
#include "OculantControl/Socket/SocketEndpoint.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <sys/un.h>

namespace oculant {

// The application's control socket: one request line in, one reply line out per connection.
// It also owns the single-instance rule, one application per state directory, through an
// advisory lock on "app.lock" taken before the socket is touched, and never takes the socket's
// path from a live process that serves it.
//
// The server has no thread of its own: its owner's event loop runs it, on one thread (the
// serving thread; the application's main thread, where the model lives). The loop waits until
// `descriptor()` is readable or `nextDeadline()` has come, then calls `serve()`, which accepts,
// reads request lines as their bytes arrive, hands each complete request to the handler and
// writes replies, without ever waiting. A handler may answer at once (the reply is written
// before the handler returns) or later, however long that takes. Only connections from this
// user's processes are served. The socket directory is watched (inotify, so an idle server
// never wakes): when the socket file or its directory is removed while the server runs, they
// are made again, with the same checks as at the start.
//
// A turn of `serve()` takes the connections queued while it has free slots, and again before
// each request it carries out; it carries the requests out one after the other, in the order
// they came whole. A connection beyond the slots waits in the listener's queue until a slot
// frees: only a connection that has sent no whole line for `Options::giveWayAfter` gives its
// slot to a newcomer. Under more load than callers can wait for, a request whose answer would
// come after its caller has given up is not carried out but refused at once with "Oculant is
// too busy to answer in time. Try again in a moment." (code "unavailable"), so that its caller
// is told now instead of after its time-out; `RequestAdmission` does that arithmetic. Whatever
// can still be answered in time is served, however long it waited. A connection turned away for
// want of room or time is told so in that same line, never closed unanswered. A socket that
// could not be made again after its removal is tried again, with the loop's deadline, until it
// is.
class LocalSocketServer {
  public:
    class Loop;
    struct ReplyTicket;
    using Deadline = std::chrono::steady_clock::time_point;
    // Answers one request, exactly once; a second call does nothing. On the serving thread the
    // reply is written at once; from any other thread it is handed to the serving thread, whose
    // loop writes it at its next turn. Calling it after the connection timed out or closed, or
    // after the server is gone, drops the reply; a connection whose reply is dropped without a
    // call is closed unanswered. Copies answer the same request.
    class Reply {
      public:
        Reply() = default; // answers nothing
        void operator()(ControlResponse response) const;
        // Whether the client has closed its connection without waiting for the answer (it gave
        // up: its time-out passed, it was interrupted). Any thread, before the answer: a caller
        // checks it right before carrying the request out, and drops the reply instead when it
        // is true, so that a request nobody waits for any more is not carried out later. It
        // looks at the connection itself; false once answered.
        bool callerGone() const;

      private:
        friend class Loop;
        explicit Reply(std::shared_ptr<ReplyTicket> ticket) : m_ticket(std::move(ticket)) {}
        std::shared_ptr<ReplyTicket> m_ticket;
    };
    // Called on the serving thread, from `serve()`, one request at a time; it must not wait: it
    // answers through `reply` at once, or keeps `reply` and calls it when the answer is ready.
    // An exception it lets out before replying becomes an "invalidRequest" reply.
    using Handler = std::function<void(const ControlRequest&, Reply reply)>;
    // A handler that answers at once (stand-ins and benchmarks); it must not wait either.
    using Answer = std::function<ControlResponse(const ControlRequest&)>;

    struct Options {
        // Seconds for the whole request line from the connection's acceptance, and for the whole
        // reply from its first write. A connection whose line has not come whole by then,
        // whether it sent part of it or nothing at all, gets the "Read control response" failure
        // and is closed; a reply not out by then is cut off and its connection closed.
        double ioTimeout = 3;
        // Seconds a reply may make no progress (its client reads none of it) before it is cut
        // off and its slot freed, so that clients that never read cannot keep the slots.
        double replyStall = 0.25;
        // Bytes of replies that may wait in the system's memory for their clients to read them
        // at once. A large reply is written in one go into a send buffer made to fit it while
        // the replies in flight so stay within this; past it, replies are written as their
        // clients read them, each write having to make progress within `replyStall`, so that
        // clients that never read cannot pin memory without bound.
        std::size_t replyBudget = 64 * 1024 * 1024;
        // Replies written that way that may still drain after their connection's slot freed;
        // each keeps its descriptor until its client has read it.
        std::size_t maximumFittedReplies = DescriptorBudget::maximumFittedReplies;
        // Connections served at once. When every one is taken, the next waits in the listener's
        // queue until one frees, unless a connection has sent no whole line for `giveWayAfter`
        // seconds since its acceptance: the one of those that came first is then told the
        // server is too busy and closed, and the newcomer takes its place (ConnectionAdmission).
        // A caller writes its line as soon as it has connected, so a tenth of a second is ample
        // for it, while a flood of connections that send nothing turns over thousands of times a
        // second and holds no caller up for long.
        // The application sizes both from the process's limit on open files (DescriptorBudget).
        std::size_t maximumConnections = 256;
        double giveWayAfter = 0.1;
        // The process's limit on open files. A connection accepted into the last
        // `DescriptorBudget::headroom` descriptors below it is told the server is too busy and
        // closed, and when the system has no descriptor left for one, the connections stay
        // queued: either way the listener rests for `acceptPause` seconds, so that the loop
        // neither spins nor takes what the application itself needs.
        std::uint64_t openFiles = DescriptorBudget::openFileLimit();
        double acceptPause = 0.1;
        // Told, on the serving thread, why the socket could not be made again after it was
        // removed (it is tried again until it is), and told nothing once it is made again after
        // such a failure.
        std::function<void(const std::optional<std::string>& failure)> rebindReport = nullptr;
        // The clock the deadlines, the callers' waits and the requests' durations are read
        // from; tests give a virtual one.
        std::function<Deadline()> clock = [] { return std::chrono::steady_clock::now(); };
    };

    // Starts listening. "app.lock" is made 0600 whatever the umask, and a lock file of this user
    // with another mode is given 0600 back. Throws FileError when the state directory cannot be
    // made, SocketError ("Open app lock", "Create control socket", "Listen on control socket")
    // and InputError ("Oculant is already running for this state directory." when another
    // process holds the lock or serves the socket's path, the socket directory's check,
    // "Control socket path is too long."). A failed start leaves no descriptor open, no lock,
    // and the socket file of a live process where it was.
    LocalSocketServer(const SocketEndpoint& endpoint, Handler handler);
    LocalSocketServer(const SocketEndpoint& endpoint, Handler handler, Options options);
    LocalSocketServer(const SocketEndpoint& endpoint, Answer answer);
    LocalSocketServer(const SocketEndpoint& endpoint, Answer answer, Options options);
    ~LocalSocketServer();

    LocalSocketServer(const LocalSocketServer&) = delete;
    LocalSocketServer& operator=(const LocalSocketServer&) = delete;

    // What the owner's event loop needs, all on the serving thread. The descriptor is readable
    // whenever the server has something to do; `serve()` does what is ready without waiting,
    // and must also run once `nextDeadline()` has come (a connection's time-out). The deadline
    // changes only inside `serve()`: a reply given later that needs one makes the descriptor
    // readable, so that the loop looks again.
    int descriptor() const;
    void serve();
    std::optional<Deadline> nextDeadline() const;

    // Stops accepting and tears down: closes the listener, removes the socket file and the
    // socket directory, and releases the lock ("app.lock" stays). Connections already accepted
    // still get their replies while the loop goes on serving the server; destroying the server
    // closes what is left. On the serving thread; safe to call more than once.
    void stop();

    const SocketEndpoint& endpoint() const { return m_endpoint; }

    // Keeps the single-instance lock once "app.lock" or the state directory was removed or
    // replaced (see SingleInstanceLock::keep); the owner calls it when the state directory
    // changed. False when the lock cannot be taken again now, and after `stop()`.
    bool keepLock();

    // Whether some process holds the single-instance lock of `stateDirectory`, that is whether
    // an application runs for it, served socket or not. Read from the system's lock table
    // (/proc/locks), so the lock itself is never touched; false when that cannot be told.
    static bool holdsStateDirectory(const std::filesystem::path& stateDirectory);

    // The socket file's name in the socket directory.
    static constexpr std::string_view controlSocketName = "control.sock";

  private:
    // True when the socket is bound; false while a rebind is owed (see SocketBinding::failure).
    bool restoreSocket();
    std::optional<std::string> rebindFailure() const;
    double rebindDelay() const;
    void tearDown();

    SocketEndpoint m_endpoint;
    std::shared_ptr<Loop> m_loop;
    std::optional<SingleInstanceLock> m_lock;
    std::optional<SocketBinding> m_binding; // the listener and the socket directory's watch
    bool m_stopped = false;
};

} // namespace oculant
