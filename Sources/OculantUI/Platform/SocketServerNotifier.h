#pragma once

#include "OculantControl/Socket/LocalSocketServer.h"

#include <QObject>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace oculant {

// Serves the control socket from Qt's event loop on the main thread, where the model lives: the
// server's descriptor wakes the loop when a client connects, sends or can take more of its reply,
// and a timer brings the loop back at the earliest connection deadline. Requests are handed to
// the server's handler there, and a reply the handler gives at once goes out before the loop
// turns again. The server must outlive the notifier.
class SocketServerNotifier final : public QObject {
  public:
    explicit SocketServerNotifier(LocalSocketServer& server);
    ~SocketServerNotifier() override;

    // One turn of the server now, as when its descriptor wakes the loop: what is waiting is
    // served without waiting for the loop to turn.
    void serveNow();

  private:

    LocalSocketServer& m_server;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_timer;
    std::optional<LocalSocketServer::Deadline> m_armed; // the deadline the timer is set for
};

} // namespace oculant
