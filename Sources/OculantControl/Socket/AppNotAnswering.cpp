/*
 * Gives each failure the socket client can report its sentence: AppNotAnswering returns its own
 * text, and the others return one from SocketText.
 */
#include "OculantControl/Socket/AppNotAnswering.h"

#include "OculantControl/Socket/SocketText.h"

namespace oculant {

const char* AppNotAnswering::what() const noexcept {
    // A string literal lives for the whole program, so the returned pointer stays valid after the
    // exception is gone.
    return "Oculant is running but not answering.";
}

const char* AppBusy::what() const noexcept {
    return SocketText::busy;
}

const char* AppAnswerTimedOut::what() const noexcept {
    return SocketText::answerTimedOut;
}

const char* AppAnswerUnknown::what() const noexcept {
    return SocketText::answerUnknown;
}

const char* AppStoppedBeforeAnswer::what() const noexcept {
    return SocketText::stoppedBeforeAnswer;
}

const char* AppClosedBeforeAnswer::what() const noexcept {
    return SocketText::closedBeforeAnswer;
}

} // namespace oculant
