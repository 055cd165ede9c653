#pragma once

#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Socket/SocketEndpoint.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <string>

namespace oculant {

// Sends one control request to the application's socket and returns its reply. Synchronous and
// blocking; uses a socket of its own, so any thread may call it. Never starts the application.
namespace LocalSocketClient {

// The receive time-out for requests that wait on an administrator prompt.
inline constexpr double adminPromptSeconds = 300;
// How long connecting and writing the request may wait, in seconds.
inline constexpr double sendSeconds = 3;

// helperSetup, helperRemove, lidPermissionInstall, lidPermissionRemove.
bool usesAdminPrompt(ControlAction action);
// One of those four, or prepareUninstall that also removes the closed-lid permission.
bool usesAdminPrompt(const ControlRequest& request);

// How long the client waits for the reply to this request, in seconds.
double receiveTimeout(const ControlRequest& request);

// A connection to a socket in the socket directory `directory` that `endpoint` chose, with the
// checks every request gets: the directory is this user's private one and the listening process
// is this user's. Throws as `send` does before its request is written.
FileDescriptor connect(const SocketEndpoint& endpoint, const std::filesystem::path& directory,
                       const std::filesystem::path& socketPath, double receiveSeconds, double sendTimeout);

// Throws AppConnectionUnavailable when no application runs there (no socket file, or nobody
// listening on it), and only then. Throws AppBusy when one listens and answers others
// but this one stays in its queue (or cannot get into it) for the whole wait, AppNotAnswering
// when one listens but answers nobody within the send time-out, AppAnswerTimedOut when no reply
// came within the receive time-out and the application had not read the request when the client
// hung up (or the request is a status), AppAnswerUnknown when it had read a request that changes
// something and no reply came within the time-out nor a moment after, AppStoppedBeforeAnswer when the connection was closed or
// reset before the whole reply came and the application's process has ended (it quit or
// crashed), AppClosedBeforeAnswer when it was closed so and the process runs on. Other failures:
// InputError when the socket directory is not this user's private directory, the socket belongs
// to another user, the path is too long or the reply exceeds `LineFraming::maximumReplyBytes`;
// SocketError ("Create control connection", "Connect to Oculant", "Write control request",
// "Read control response"); JSONEncodingError and JSONDecodeError from the wire coding.
ControlResponse send(const ControlRequest& request, const SocketEndpoint& endpoint);
// The same with a chosen receive time-out.
ControlResponse send(const ControlRequest& request, const SocketEndpoint& endpoint, double receiveSeconds);
// The same with chosen receive and send time-outs.
ControlResponse send(const ControlRequest& request, const SocketEndpoint& endpoint, double receiveSeconds,
                     double sendTimeout);
// The same, handing back the reply line undecoded (without its line feed).
std::string exchange(const ControlRequest& request, const SocketEndpoint& endpoint, double receiveSeconds,
                     double sendTimeout);

} // namespace LocalSocketClient

} // namespace oculant
