#pragma once

namespace oculant::SocketText {

// The sentences of the control socket's two ends.

// The process at the other end of the socket runs as another user.
inline constexpr const char* foreignPeer = "The control socket belongs to another user.";
// Another copy holds the state directory's lock.
inline constexpr const char* alreadyRunning = "Oculant is already running for this state directory.";
// The application has more requests than it can answer within their callers' time-outs.
inline constexpr const char* busy = "Oculant is too busy to answer in time. Try again in a moment.";
// The application took a request but did not answer within the client's time-out.
inline constexpr const char* answerTimedOut = "Oculant didn't answer in time.";
// The application took a request that changes something and did not answer within the client's
// time-out, nor a moment later: it may be carrying it out.
inline constexpr const char* answerUnknown =
    "Oculant didn't answer in time and may have done what was asked; oculant status shows what was done.";
// The application's process ended after it took the connection and before it answered: it
// quit or crashed, maybe after carrying the request out. Until it runs again nothing can say.
inline constexpr const char* stoppedBeforeAnswer =
    "Oculant stopped before it answered; start Oculant again, then oculant status shows what was done.";
// The application closed the connection before its whole answer came, and runs on.
inline constexpr const char* closedBeforeAnswer =
    "Oculant closed the connection before it answered; oculant status shows what was done.";

} // namespace oculant::SocketText
