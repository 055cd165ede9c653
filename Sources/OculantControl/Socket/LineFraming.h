#pragma once

#include "OculantControl/Socket/SocketEndpoint.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/un.h>

namespace oculant {

// The framing of the control socket, shared by server and client: one message is the bytes of
// one wire value followed by a line feed. A request has at most 64 KiB before the line feed; a
// reply may be longer, since it carries the whole engine snapshot.
namespace LineFraming {

// The most a request may hold before its line feed.
inline constexpr std::size_t maximumMessageBytes = 65'536;
// The most a reply may hold before its line feed. A reply carries every hold, and the engine
// bounds the labels of holds but not their number. What does bound a snapshot is the holds file
// the application has to read back at its next start (`StateStore::maximumFileSize`); on the
// wire the same snapshot is at most a few bytes per hold longer (dates count from 1970 there),
// so twice the file's limit leaves room for any snapshot the application can keep, while a
// broken peer still cannot make the tool read without end.
inline constexpr std::size_t maximumReplyBytes = 2 * StateStore::maximumFileSize;
static_assert(maximumReplyBytes == 32 * 1024 * 1024, "the reply limit's sentence names 32 MiB");
// The most one read takes: a request reader never holds more than its limit and one such read.
inline constexpr std::size_t readChunkBytes = 4'096;
inline constexpr std::size_t replyChunkBytes = 65'536;
// The room for a path in a socket address, terminating zero included.
inline constexpr std::size_t maximumSocketPathBytes = 104;

using Deadline = std::chrono::steady_clock::time_point;

// The Unix socket address of the endpoint's socket. Throws InputError "Control socket path is
// too long." when the path and its terminating zero take more than 104 bytes.
sockaddr_un address(const SocketEndpoint& endpoint);
sockaddr_un address(std::string_view path);

// The context of every failed or timed-out read ("Read control response: <system text>").
inline constexpr const char* readContext = "Read control response";

// The length of the request line in `bytes` once its line feed has arrived, nullopt while more
// must be read; the bytes from `searchFrom` on are the ones that arrived last. Throws InputError
// "Control message exceeds 64 KiB." for a longer line, as soon as more than that arrived
// without a line feed.
std::optional<std::size_t> lineLength(std::string_view bytes, std::size_t searchFrom);

// Reads a request up to the first line feed and returns the bytes before it; whatever follows
// in the same read is dropped. Throws InputError "Control message exceeds 64 KiB." for a longer
// line and SocketError "Read control response" when a read fails, times out or the peer closes
// before a line feed.
std::string readLine(int socket);
// The same, with one deadline for the whole line however the peer spreads its bytes: past it
// the read fails as a time-out does ("Read control response", EAGAIN).
std::string readLine(int socket, Deadline deadline);

// Reads a reply the same way, up to `maximumReplyBytes`. Throws InputError "Control reply
// exceeds 32 MiB." for a longer line and SocketError "Read control response" as above.
std::string readReply(int socket);
// The same up to `limit` bytes, refused with the same sentence; lets tests check the bound
// without moving 32 MiB.
std::string readReply(int socket, std::size_t limit);

// Writes the bytes and one line feed, never raising SIGPIPE. Throws SocketError "Write control
// request" when a write fails or times out.
void writeLine(std::string_view bytes, int socket);

// Receive and send time-outs on a socket. Throws SocketError with the context on failure.
void setTimeouts(int socket, double receiveSeconds, double sendSeconds, std::string_view context);

// The most connections a listener's queue lets in behind the one being taken.
inline constexpr int listenBacklog = 16;

// A non-blocking listener bound at `socketPath`, which it replaces, with mode 0600. Throws
// SocketError "Create control socket" or "Listen on control socket".
FileDescriptor listenAt(const std::filesystem::path& socketPath, const sockaddr_un& address);

// The user id of the process at the other end of a connected Unix socket, if the system tells.
bool peerUserID(int socket, uid_t& uid);

} // namespace LineFraming

} // namespace oculant
