#pragma once

#include "OculantControl/Socket/SocketEndpoint.h"

#include <sys/un.h>

namespace oculant::RunningCopy {

// Whether a live process serves the control socket of `endpoint`: something listens at its
// path and takes connections, or has as many queued as it can hold (a copy too busy to accept
// now is still running). A socket file nobody listens on (left by a copy that crashed), any
// other file, or none, is no copy. The connection made to find out is closed at once, without
// a request. Throws InputError "Control socket path is too long.".
bool servesAt(const SocketEndpoint& endpoint);
// The same at a socket address already built.
bool servesAt(const sockaddr_un& address);

} // namespace oculant::RunningCopy
