#pragma once

#include "OculantControl/Socket/SocketEndpoint.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/un.h>

namespace oculant {

// The framing of the control socket, shared by server and client: one message is the bytes of
// one wire value followed by a line feed, with at most 64 KiB before the line feed.
namespace LineFraming {

inline constexpr std::size_t maximumMessageBytes = 65'536;
inline constexpr std::size_t readChunkBytes = 4'096;
// The room for a path in a socket address, terminating zero included.
inline constexpr std::size_t maximumSocketPathBytes = 104;

// The Unix socket address of the endpoint's socket. Throws InputError "Control socket path is
// too long." when the path and its terminating zero take more than 104 bytes.
sockaddr_un address(const SocketEndpoint& endpoint);
sockaddr_un address(std::string_view path);

// Reads up to the first line feed and returns the bytes before it; whatever follows in the
// same read is dropped. Throws InputError "Control message exceeds 64 KiB." for a longer line
// and SocketError "Read control response" when the read fails, times out or the peer closes
// before a line feed.
std::string readLine(int socket);

// Writes the bytes and one line feed, never raising SIGPIPE. Throws SocketError "Write control
// request" when a write fails or times out.
void writeLine(std::string_view bytes, int socket);

// Receive and send time-outs on a socket. Throws SocketError with the context on failure.
void setTimeouts(int socket, double receiveSeconds, double sendSeconds, std::string_view context);

// The user id of the process at the other end of a connected Unix socket, if the system tells.
bool peerUserID(int socket, uid_t& uid);

} // namespace LineFraming

} // namespace oculant
