#pragma once

#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantControl/Socket/SocketEndpoint.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

namespace oculant {

// The application's control socket: one request line in, one reply line out per connection.
// It also owns the single-instance rule, one application per state directory, through an
// advisory lock on "app.lock" taken before the socket is touched.
//
// One thread accepts; each connection is served on a worker thread of its own, which reads the
// request, passes it to the handler, writes the one reply and closes the connection. Only
// connections from this user's processes are served.
class LocalSocketServer {
  public:
    // Called on a connection's worker thread, possibly on several at once; it serialises its own
    // work (the application hands the request to its main thread and waits for the reply).
    // Never fails: an exception it lets out becomes an "invalidRequest" reply.
    using Handler = std::function<ControlResponse(const ControlRequest&)>;

    struct Options {
        double ioTimeout = 3;                // seconds for reading a request and writing its reply
        std::size_t maximumConnections = 64; // connections served at once; more are closed unanswered
    };

    // Starts listening. Throws FileError when the state directory cannot be made, SocketError
    // ("Open app lock", "Create control socket", "Listen on control socket") and InputError
    // ("Oculant is already running for this state directory.", the socket directory's check,
    // "Control socket path is too long."). A failed start leaves no descriptor open and no lock.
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
    void acceptLoop(std::stop_token stop);
    void tearDown();

    SocketEndpoint m_endpoint;
    std::shared_ptr<Shared> m_shared;
    FileDescriptor m_lock;
    FileDescriptor m_listener;
    FileDescriptor m_wake; // an eventfd that ends the accept loop
    std::jthread m_acceptor;
    bool m_stopped = false;
};

} // namespace oculant
