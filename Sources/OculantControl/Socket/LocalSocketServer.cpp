#include "OculantControl/Socket/LocalSocketServerLoop.h"

#include <string>
#include <utility>

namespace oculant {

bool LocalSocketServer::holdsStateDirectory(const std::filesystem::path& stateDirectory) {
    return SingleInstanceLock::heldFor(stateDirectory);
}

bool LocalSocketServer::keepLock() { return m_lock && m_lock->keep(); }

LocalSocketServer::LocalSocketServer(const SocketEndpoint& endpoint, Handler handler)
    : LocalSocketServer(endpoint, std::move(handler), Options{}) {}

LocalSocketServer::LocalSocketServer(const SocketEndpoint& endpoint, Answer answer)
    : LocalSocketServer(endpoint, std::move(answer), Options{}) {}

LocalSocketServer::LocalSocketServer(const SocketEndpoint& endpoint, Answer answer, Options options)
    : LocalSocketServer(
          endpoint, [answer = std::move(answer)](const ControlRequest& request, Reply reply) { reply(answer(request)); },
          options) {}

LocalSocketServer::LocalSocketServer(const SocketEndpoint& endpoint, Handler handler, Options options)
    : m_endpoint(endpoint) {
    // The state directory and the single-instance lock, before the socket is touched.
    m_lock.emplace(m_endpoint.stateDirectory);

    try {
        auto loop = std::make_shared<Loop>(std::move(handler), options);
        m_binding.emplace(m_endpoint, std::string(controlSocketName));
        m_binding->bind();
        loop->attach(*this);
        m_loop = std::move(loop);
    } catch (...) {
        // The socket file goes only when it is this server's: a live copy's stays.
        m_binding.reset();
        m_lock.reset();
        throw;
    }
}

LocalSocketServer::~LocalSocketServer() {
    stop();
}

int LocalSocketServer::descriptor() const { return m_loop->descriptor(); }

void LocalSocketServer::serve() { m_loop->serve(); }

std::optional<LocalSocketServer::Deadline> LocalSocketServer::nextDeadline() const { return m_loop->nextDeadline(); }

// Something changed in the socket directory (the serving thread). When our socket file is no
// longer at its path (a cleaner of /tmp removed it or the whole directory), the socket is made
// again, in the directory worked out now, with the same checks as at the start; connections
// still queued on the old listener were taken first. When that fails, the loop tries again
// later (see Loop::restoreSocket).
bool LocalSocketServer::restoreSocket() {
    if (m_binding->restore())
        m_loop->watchListener(m_binding->listener());
    return !m_binding->failure();
}

std::optional<std::string> LocalSocketServer::rebindFailure() const { return m_binding->failure(); }

double LocalSocketServer::rebindDelay() const { return m_binding->retryDelay(); }

void LocalSocketServer::stop() {
    if (m_stopped)
        return;
    m_stopped = true;
    if (m_loop)
        m_loop->endAccepting();
    tearDown();
}

// The socket file and its directory go, unless another live process serves the path now (it
// took the path while this server's socket was gone): its socket and directory stay.
void LocalSocketServer::tearDown() {
    if (m_binding)
        m_binding->tearDown(true);
    m_lock.reset(); // releases the single-instance lock; the file stays
}

} // namespace oculant
