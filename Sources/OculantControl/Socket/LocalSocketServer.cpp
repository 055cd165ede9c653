#include "OculantControl/Socket/LocalSocketServer.h"

#include "OculantControl/Protocol/ControlReplyCode.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantControl/Socket/LineFraming.h"
#include "OculantControl/Socket/SocketError.h"
#include "OculantControl/Socket/SocketText.h"
#include "OculantPlatform/Foundation/Files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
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

// The lock file, created 0600 whatever the umask. A lock file of this user's that a restrictive
// umask left with another mode gets 0600 back, also one this user can no longer open for
// writing; anything else at the path is left alone.
FileDescriptor openLockFile(const std::filesystem::path& path) {
    constexpr int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    FileDescriptor lock(::open(path.c_str(), flags, 0600));
    if (!lock.valid() && errno == EACCES) {
        const FileDescriptor handle(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (handle.valid() && ::fstat(handle.get(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid()) {
            // A descriptor opened with O_PATH takes no fchmod; its /proc name does not follow
            // a link at the lock's path.
            const std::string name = "/proc/self/fd/" + std::to_string(handle.get());
            if (::chmod(name.c_str(), 0600) == 0)
                lock.reset(::open(path.c_str(), flags, 0600));
        }
        if (!lock.valid())
            errno = EACCES;
    }
    if (!lock.valid())
        throw SocketError("Open app lock", errno);
    struct stat info {};
    if (::fstat(lock.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 07777) != 0600)
        ::fchmod(lock.get(), 0600);
    return lock;
}

// The socket directory: made private right after creating it, and otherwise accepted only when
// it already is. Throws InputError when it is not.
void prepareSocketDirectory(const std::filesystem::path& directory) {
    if (::mkdir(directory.c_str(), 0700) == 0)
        ::chmod(directory.c_str(), 0700);
    if (!isPrivateDirectory(directory))
        throw InputError(SocketText::directoryRefused);
}

// A non-blocking listener bound at the endpoint's socket path, which it replaces, with mode 0600.
// Throws SocketError "Listen on control socket".
FileDescriptor listenAt(const std::filesystem::path& socketPath, const sockaddr_un& address) {
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.valid())
        throw SocketError("Create control socket", errno);
    ::unlink(socketPath.c_str()); // a socket left by an instance that did not shut down
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(listener.get(), listenBacklog) != 0) {
        const int error = errno;
        ::unlink(socketPath.c_str());
        throw SocketError("Listen on control socket", error);
    }
    return listener;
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

// The request line must arrive whole by `deadline`, however the client spreads its bytes, so
// that slow clients cannot keep the connection slots.
void serve(FileDescriptor connection, LineFraming::Deadline deadline,
           const std::shared_ptr<LocalSocketServer::Shared>& shared) {
    ControlRequest request;
    try {
        request = WireJSON::decode<ControlRequest>(LineFraming::readLine(connection.get(), deadline));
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
    m_lock = openLockFile(m_endpoint.stateDirectory / "app.lock");
    if (::flock(m_lock.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        m_lock.reset();
        if (error == EWOULDBLOCK)
            throw InputError(SocketText::alreadyRunning);
        throw SocketError("Open app lock", error);
    }

    try {
        m_wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!m_wake.valid())
            throw SocketError("Listen on control socket", errno);
        // Without inotify the socket is served all the same, only not put back when removed.
        m_watch.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        m_address = LineFraming::address(m_endpoint);
        bindSocket();
    } catch (...) {
        m_listener.reset();
        m_watch.reset();
        m_wake.reset();
        m_lock.reset();
        throw;
    }

    m_acceptor = std::jthread([this](std::stop_token stop) { acceptLoop(stop); });
}

LocalSocketServer::~LocalSocketServer() {
    stop();
}

// The socket directory, its watch, then the listener; the watch comes first so that a removal
// right after binding is noticed too. Throws InputError (the directory's check) and SocketError.
void LocalSocketServer::bindSocket() {
    const auto directory = m_endpoint.directory();
    prepareSocketDirectory(directory);
    if (m_watch.valid()) {
        constexpr std::uint32_t changes = IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                          IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
        const int watched = ::inotify_add_watch(m_watch.get(), directory.c_str(), changes);
        if (watched >= 0 && m_watched >= 0 && watched != m_watched)
            ::inotify_rm_watch(m_watch.get(), m_watched); // the directory that was moved away
        m_watched = watched;
    }
    const auto socketPath = m_endpoint.path();
    m_listener = listenAt(socketPath, m_address);
    struct stat info {};
    if (::lstat(socketPath.c_str(), &info) == 0) {
        m_socketDevice = info.st_dev;
        m_socketInode = info.st_ino;
    }
}

// Something changed in the socket directory. When our socket file is no longer at its path (a
// cleaner of /tmp removed it or the whole directory), the socket is made again there, with the
// same checks as at the start; connections still queued on the old listener were taken first.
// When the directory cannot be made ours again the server stays unreachable until the next change.
void LocalSocketServer::restoreSocket() {
    alignas(inotify_event) char events[4096];
    while (::read(m_watch.get(), events, sizeof events) > 0) {
    }
    struct stat info {};
    if (::lstat(m_endpoint.path().c_str(), &info) == 0 && S_ISSOCK(info.st_mode) &&
        info.st_dev == m_socketDevice && info.st_ino == m_socketInode)
        return;
    // A directory removed right under the new socket (rmdir can follow the socket's removal by a
    // moment) is made once more; the directory must be empty before it goes, so its removal
    // always shows as the socket's removal first.
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            bindSocket();
            return;
        } catch (const std::exception&) {
            struct stat directory {};
            if (::lstat(m_endpoint.directory().c_str(), &directory) == 0)
                return;
        }
    }
}

void LocalSocketServer::acceptLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd fds[3] = {
            {m_listener.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}, {m_watch.get(), POLLIN, 0}};
        if (::poll(fds, m_watch.valid() ? 3 : 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0 || stop.stop_requested())
            return;
        acceptPending();
        if (m_watch.valid() && fds[2].revents != 0)
            restoreSocket();
    }
}

void LocalSocketServer::acceptPending() {
    while (true) {
        FileDescriptor connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid())
            return;
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(m_shared->options.ioTimeout));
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
            std::thread([shared = m_shared, fd, deadline] {
                serve(FileDescriptor(fd), deadline, shared);
                --shared->active;
            }).detach();
        } catch (const std::system_error&) {
            ::close(fd);
            --m_shared->active;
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
    m_watch.reset(); // before the socket goes, so that nothing puts it back
    m_listener.reset();
    ::unlink(m_endpoint.path().c_str());
    removeSocketDirectory(m_endpoint.directory());
    m_wake.reset();
    m_lock.reset(); // releases the single-instance lock; the file stays
}

} // namespace oculant
