#include "OculantUI/Platform/SocketServerNotifier.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <climits>

namespace oculant {

SocketServerNotifier::SocketServerNotifier(LocalSocketServer& server)
    : m_server(server), m_notifier(std::make_unique<QSocketNotifier>(server.descriptor(), QSocketNotifier::Read)),
      m_timer(std::make_unique<QTimer>()) {
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { serveNow(); });
    QObject::connect(m_timer.get(), &QTimer::timeout, this, [this] {
        m_armed.reset();
        serveNow();
    });
}

SocketServerNotifier::~SocketServerNotifier() = default;

// One turn of the server, then the timer follows its earliest deadline; it is touched only when
// that deadline changes, which a request answered at once never does.
void SocketServerNotifier::serveNow() {
    m_server.serve();
    const auto deadline = m_server.nextDeadline();
    if (deadline == m_armed)
        return;
    m_armed = deadline;
    if (!deadline) {
        m_timer->stop();
        return;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    m_timer->start(static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX)));
}

} // namespace oculant
