#include "OculantControl/Socket/LocalSocketServer.h"

#include "OculantControl/Protocol/ControlReplyCode.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantControl/Socket/LineFraming.h"
#include "OculantControl/Socket/SocketError.h"
#include "OculantPlatform/Foundation/Files.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oculant {

struct LocalSocketServer::Shared {
    Handler handler;
    Options options;
    std::atomic<std::size_t> active{0};
};

namespace {

constexpr int listenBacklog = 16;
constexpr const char* alreadyRunning = "Oculant is already running for this state directory.";
constexpr const char* directoryRefused =
    "Control directory must be owned by this user with permissions 0700.";

// Accepted only when it is a real directory (not a link), owned by this user, mode exactly 0700.
bool isPrivateDirectory(const std::filesystem::path& directory) {
    struct stat info {};
    return ::lstat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 07777) == 0700;
}

void removeSocketDirectory(const std::filesystem::path& directory) {
    // Only our own real directory; a symbolic link in its place is left alone, and nothing
    // below the directory is followed.
    if (!isPrivateDirectory(directory))
        return;
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

void reply(int socket, const ControlResponse& response) {
    std::string bytes;
    try {
        bytes = WireJSON::encode(response);
    } catch (const std::exception&) {
        return; // nothing can be written
    }
    try {
        LineFraming::writeLine(bytes, socket);
    } catch (const std::exception&) {
        // The client went away or stopped reading; nobody is left to tell.
    }
}

void serve(FileDescriptor connection, const std::shared_ptr<LocalSocketServer::Shared>& shared) {
    ControlRequest request;
    try {
        request = WireJSON::decode<ControlRequest>(LineFraming::readLine(connection.get()));
    } catch (const std::exception& error) {
        reply(connection.get(),
              ControlResponse::failure(error.what(), std::string(ControlReplyCode::invalidRequest)));
        return;
    }
    ControlResponse response;
    try {
        response = shared->handler(request);
    } catch (const std::exception& error) {
        response = ControlResponse::failure(error.what(), std::string(ControlReplyCode::invalidRequest));
    }
    reply(connection.get(), response);
}

} // namespace

LocalSocketServer::LocalSocketServer(const SocketEndpoint& endpoint, Handler handler)
    : LocalSocketServer(endpoint, std::move(handler), Options{}) {}

LocalSocketServer::LocalSocketServer(const SocketEndpoint& endpoint, Handler handler, Options options)
    : m_endpoint(endpoint), m_shared(std::make_shared<Shared>()) {
    m_shared->handler = std::move(handler);
    m_shared->options = options;

    // The state directory, then the single-instance lock, before the socket is touched.
    createDirectoryChain(m_endpoint.stateDirectory);
    const auto lockPath = m_endpoint.stateDirectory / "app.lock";
    m_lock.reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_lock.valid())
        throw SocketError("Open app lock", errno);
    if (::flock(m_lock.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        m_lock.reset();
        if (error == EWOULDBLOCK)
            throw InputError(alreadyRunning);
        throw SocketError("Open app lock", error);
    }

    m_listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!m_listener.valid()) {
        const int error = errno;
        m_lock.reset();
        throw SocketError("Create control socket", error);
    }

    // The socket directory: made private right after creating it, and otherwise accepted only
    // when it already is.
    const auto directory = m_endpoint.directory();
    if (::mkdir(directory.c_str(), 0700) == 0)
        ::chmod(directory.c_str(), 0700);
    if (!isPrivateDirectory(directory)) {
        m_listener.reset();
        m_lock.reset();
        throw InputError(directoryRefused);
    }

    const auto socketPath = m_endpoint.path();
    const auto fail = [&](auto error) {
        m_listener.reset();
        m_lock.reset();
        ::unlink(socketPath.c_str());
        throw error;
    };
    sockaddr_un address{};
    try {
        address = LineFraming::address(m_endpoint);
    } catch (const InputError& error) {
        fail(error);
    }
    ::unlink(socketPath.c_str()); // a socket left by an instance that did not shut down
    if (::bind(m_listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(m_listener.get(), listenBacklog) != 0)
        fail(SocketError("Listen on control socket", errno));

    // The listener never blocks: one readiness event accepts every pending connection.
    const int flags = ::fcntl(m_listener.get(), F_GETFL);
    m_wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (flags < 0 || ::fcntl(m_listener.get(), F_SETFL, flags | O_NONBLOCK) != 0 || !m_wake.valid())
        fail(SocketError("Listen on control socket", errno));

    m_acceptor = std::jthread([this](std::stop_token stop) { acceptLoop(stop); });
}

LocalSocketServer::~LocalSocketServer() {
    stop();
}

void LocalSocketServer::acceptLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd fds[2] = {{m_listener.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0 || stop.stop_requested())
            return;
        while (true) {
            FileDescriptor connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection.valid())
                break;
            uid_t peer = 0;
            if (!LineFraming::peerUserID(connection.get(), peer) || peer != ::geteuid())
                continue; // another user's process: closed unanswered
            if (m_shared->active.load() >= m_shared->options.maximumConnections)
                continue; // too many at once: closed unanswered
            try {
                LineFraming::setTimeouts(connection.get(), m_shared->options.ioTimeout,
                                         m_shared->options.ioTimeout, "Accept control connection");
            } catch (const SocketError&) {
                continue;
            }
            ++m_shared->active;
            const int fd = connection.release();
            try {
                std::thread([shared = m_shared, fd] {
                    serve(FileDescriptor(fd), shared);
                    --shared->active;
                }).detach();
            } catch (const std::system_error&) {
                ::close(fd);
                --m_shared->active;
            }
        }
    }
}

void LocalSocketServer::stop() {
    if (m_stopped)
        return;
    m_stopped = true;
    if (m_acceptor.joinable()) {
        m_acceptor.request_stop();
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake.get(), &one, sizeof one);
        m_acceptor.join();
    }
    tearDown();
}

void LocalSocketServer::tearDown() {
    m_listener.reset();
    ::unlink(m_endpoint.path().c_str());
    removeSocketDirectory(m_endpoint.directory());
    m_wake.reset();
    m_lock.reset(); // releases the single-instance lock; the file stays
}

} // namespace oculant
