#include "OculantControl/Socket/ActivationChannel.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Socket/LineFraming.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/SocketError.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace oculant::ActivationChannel {

namespace {

constexpr double sendSeconds = 3;
// A peer gets this long for its line; the channel serves one connection at a time.
constexpr auto lineDeadline = std::chrono::seconds(1);

// One line of at most `maximumLineBytes`, within the deadline; nothing when it is longer, late or cut.
std::optional<std::string> readShortLine(int socket, LineFraming::Deadline deadline) {
    std::string line;
    char byte = 0;
    while (line.size() <= maximumLineBytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{.fd = socket, .events = POLLIN, .revents = 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        const ssize_t count = ::recv(socket, &byte, 1, MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (count <= 0)
            return std::nullopt;
        if (byte == '\n')
            return line;
        line += byte;
    }
    return std::nullopt;
}

} // namespace

std::filesystem::path path(const std::filesystem::path& socketDirectory) { return socketDirectory / "activation.sock"; }

std::string openURLRequest(std::string_view url) { return std::string(openURLPrefix) + std::string(url); }

std::optional<std::string> openedURL(std::string_view line) {
    if (!line.starts_with(openURLPrefix))
        return std::nullopt;
    return std::string(line.substr(openURLPrefix.size()));
}

bool send(const SocketEndpoint& endpoint, const std::string& request) {
    if (request.size() > maximumLineBytes || request.find_first_of("\n\r") != std::string::npos)
        throw InputError("The request for the running copy must be one line of at most " +
                         std::to_string(maximumLineBytes) + " bytes.");
    const auto directory = endpoint.directory();
    const FileDescriptor socket = LocalSocketClient::connect(directory, path(directory), sendSeconds, sendSeconds);
    LineFraming::writeLine(request, socket.get());
    const auto reply = readShortLine(socket.get(), std::chrono::steady_clock::now() + std::chrono::seconds(3));
    if (!reply)
        throw SocketError("Read control response", ETIMEDOUT);
    return *reply == "ok";
}

Server::Server(const SocketEndpoint& endpoint, std::function<void(const std::string&)> received)
    : m_path(path(endpoint.directory())), m_received(std::move(received)) {
    m_listener = LineFraming::listenAt(m_path, LineFraming::address(m_path.string()));
    m_wake = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_wake.valid()) {
        const int error = errno;
        ::unlink(m_path.c_str());
        throw SocketError("Create control socket", error);
    }
    m_thread = std::jthread([this](std::stop_token stop) { serve(stop); });
}

Server::~Server() {
    m_thread.request_stop();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake.get(), &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    ::unlink(m_path.c_str());
}

void Server::serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd ready[2] = {{.fd = m_listener.get(), .events = POLLIN, .revents = 0},
                           {.fd = m_wake.get(), .events = POLLIN, .revents = 0}};
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (ready[1].revents)
            return;
        FileDescriptor connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.valid())
            answer(connection.get());
    }
}

void Server::answer(int connection) {
    uid_t peer = 0;
    if (!LineFraming::peerUserID(connection, peer) || peer != ::geteuid())
        return;
    const auto line = readShortLine(connection, std::chrono::steady_clock::now() + lineDeadline);
    if (!line || (*line != showSettings && !openedURL(*line)))
        return;
    m_received(*line);
    try {
        LineFraming::setTimeouts(connection, 1, 1, "Write control request");
        LineFraming::writeLine("ok", connection);
    } catch (const std::exception&) {
        // The asking copy went away; the request is carried out regardless.
    }
}

} // namespace oculant::ActivationChannel
