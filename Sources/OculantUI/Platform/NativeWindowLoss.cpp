#include "OculantUI/Platform/NativeWindowLoss.h"

#include <QCoreApplication>

#include <xcb/xproto.h>

namespace oculant {

NativeWindowLoss::NativeWindowLoss(const QWidget& widget) : m_widget(widget) {
    if (auto* application = QCoreApplication::instance())
        application->installNativeEventFilter(this);
}

NativeWindowLoss::~NativeWindowLoss() {
    if (auto* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool NativeWindowLoss::lost() const {
    return m_destroyed && *m_destroyed != 0 && m_widget.internalWinId() == *m_destroyed;
}

bool NativeWindowLoss::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    // The server's notice that a window is gone, whoever destroyed it; the top bit marks an event
    // another client sent, which destroys nothing.
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if (event->response_type != XCB_DESTROY_NOTIFY)
        return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    if (const WId window = destroyed->window; window == m_widget.internalWinId())
        m_destroyed = window;
    return false;
}

} // namespace oculant
