#pragma once

#include "OculantControl/Socket/DescriptorBudget.h"
#include "OculantControl/Socket/SocketBinding.h"
#include "OculantControl/Socket/SocketEndpoint.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <thread>

namespace oculant {

// How a second launch of the application hands its request to the copy that already serves the
// state directory: "activation.sock" beside the control socket, one line in ("settings", or
// "open " and a link), one line out ("ok"). Only this user's processes are heard, through the
// same private socket directory and peer check as the control socket.
namespace ActivationChannel {

inline constexpr const char* showSettings = "settings";
// Followed by the link to open.
inline constexpr std::string_view openURLPrefix = "open ";
// The longest line either side reads.
inline constexpr std::size_t maximumLineBytes = 8192;

// The line that asks the running copy to open `url`.
std::string openURLRequest(std::string_view url);
// Why `url` cannot be handed to the running copy, as a sentence ("It has a line break.", "It is
// longer than 8187 bytes."); nothing when it can.
std::optional<std::string> linkRefusal(std::string_view url);
// The link a request line carries; nothing for any other line.
std::optional<std::string> openedURL(std::string_view line);

// The socket file's name in the socket directory, and its path there.
inline constexpr std::string_view fileName = "activation.sock";
std::filesystem::path path(const std::filesystem::path& socketDirectory);

// Asks the running copy; true once it acknowledged. Throws as LocalSocketClient::connect does,
// InputError for a request with a line break or longer than `maximumLineBytes`, and SocketError
// when the line cannot be written or no acknowledgement arrives in time.
bool send(const SocketEndpoint& endpoint, const std::string& request);

// The running copy's side. Listens in the socket directory the control socket's server made,
// and, like the control socket, makes its socket again when it or the directory is removed, in
// the directory worked out at that moment. `received` gets each request line, on the channel's
// own thread (hand it to the main thread).
// Like the control socket, one thread serves many connections at once from one event loop, and
// each connection has a deadline for its line, so that connections that send nothing cannot
// hold up a request. A socket that could not be made again after its removal is tried again
// until it is.
class Server {
  public:
    struct Options {
        // Seconds for the whole request line from the connection's acceptance, and for the
        // acknowledgement.
        double ioTimeout = 3;
        // Connections served at once. When every one is taken, the next waits in the listener's
        // queue until one frees, unless a connection has sent no line for `giveWayAfter` seconds
        // since its acceptance: the first of those is then told the copy is too busy and
        // closed, and the newcomer takes its place (ConnectionAdmission, the control socket's
        // rule). So a client that sends its request gets it served, however many idle ones
        // there are, and one that has just connected is not turned away.
        // The application sizes it from the process's limit on open files (DescriptorBudget).
        std::size_t maximumConnections = 256;
        double giveWayAfter = 0.1;
        // The process's limit on open files, and the listener's rest when a connection would
        // take the last descriptors below it or none is left, as the control socket's
        // (LocalSocketServer::Options).
        std::uint64_t openFiles = DescriptorBudget::openFileLimit();
        double acceptPause = 0.1;
        // Told, on the channel's thread, why the socket could not be made again after it was
        // removed (it is tried again until it is), and told nothing once it is made again after
        // such a failure.
        std::function<void(const std::optional<std::string>& failure)> rebindReport = nullptr;
    };

    // Throws SocketError when the socket cannot be made.
    Server(const SocketEndpoint& endpoint, std::function<void(const std::string&)> received);
    Server(const SocketEndpoint& endpoint, std::function<void(const std::string&)> received, Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

  private:
    void serve(std::stop_token stop);

    SocketBinding m_binding;
    Options m_options;
    FileDescriptor m_wake;
    FileDescriptor m_epoll;
    std::function<void(const std::string&)> m_received;
    std::jthread m_thread;
};

} // namespace ActivationChannel

} // namespace oculant
