#pragma once

#include <exception>

namespace oculant {

// An application holds the control socket or the state directory but takes no connection: its
// listen queue stays full and unmoved for the whole wait, or a copy started to replace it finds
// the state directory taken. Starting another copy cannot help, so callers report this at once
// instead of launching one.
class AppNotAnswering : public std::exception {
  public:
    const char* what() const noexcept override;
};

// An application runs and takes connections, but too many came before this one: it stayed in
// the listener's queue (or could not get into it) for the client's whole wait, while others were
// taken. Nothing was carried out, so the caller may simply try again.
class AppBusy : public std::exception {
  public:
    const char* what() const noexcept override;
};

// An application sent no reply within the client's receive time-out (it is stopped, or its main
// thread is busy) and had not read the request when the client hung up, so that an application
// that gets to it later leaves it undone (LocalSocketServer::Reply::callerGone); or the request
// changes nothing.
class AppAnswerTimedOut : public std::exception {
  public:
    const char* what() const noexcept override;
};

// An application read a request that changes something and sent no reply within the client's
// receive time-out, nor in the short while the client waited on for it: it may have carried the
// request out, or may yet, and only its state can tell.
class AppAnswerUnknown : public std::exception {
  public:
    const char* what() const noexcept override;
};

// The connection was closed or reset after it was made and before a whole reply came, and the
// application's process is gone: it quit or crashed, having done the request, part of it or
// nothing.
class AppStoppedBeforeAnswer : public std::exception {
  public:
    const char* what() const noexcept override;
};

// The connection was closed or reset before a whole reply came, and the application's process
// runs on: it dropped the request or cut its reply off, having done the request or not.
class AppClosedBeforeAnswer : public std::exception {
  public:
    const char* what() const noexcept override;
};

} // namespace oculant
