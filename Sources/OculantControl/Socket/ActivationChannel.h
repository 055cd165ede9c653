#pragma once

#include "OculantControl/Socket/SocketEndpoint.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"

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
// The link a request line carries; nothing for any other line.
std::optional<std::string> openedURL(std::string_view line);

std::filesystem::path path(const std::filesystem::path& socketDirectory);

// Asks the running copy; true once it acknowledged. Throws as LocalSocketClient::connect does,
// InputError for a request with a line break or longer than `maximumLineBytes`, and SocketError
// when the line cannot be written or no acknowledgement arrives in time.
bool send(const SocketEndpoint& endpoint, const std::string& request);

// The running copy's side. Listens in the socket directory the control socket's server made;
// `received` gets each request line, on the channel's own thread (hand it to the main thread).
class Server {
  public:
    // Throws SocketError when the socket cannot be made.
    Server(const SocketEndpoint& endpoint, std::function<void(const std::string&)> received);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

  private:
    void serve(std::stop_token stop);
    void answer(int connection);

    std::filesystem::path m_path;
    FileDescriptor m_listener;
    FileDescriptor m_wake;
    std::function<void(const std::string&)> m_received;
    std::jthread m_thread;
};

} // namespace ActivationChannel

} // namespace oculant
