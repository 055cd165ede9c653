/*
 * Keeps a cached Bluetooth status in step with a source that is made lazily. `refresh` makes the
 * source on first use, activates it while observers exist, and calls every observer when the
 * status it reads differs from the cached one. The source's `changed` callback holds only a weak
 * reference, so a notice arriving after the model is gone does nothing. `observe` registers each
 * handler under a random token; the last cancellation deactivates the source, and a second call of
 * the same cancellation erases nothing and returns.
 */
#include "OculantServices/Bluetooth/BluetoothAccess.h"

#include <vector>

namespace oculant {

std::shared_ptr<BluetoothAccess> BluetoothAccess::create(MakeSource makeSource) {
    return std::shared_ptr<BluetoothAccess>(new BluetoothAccess(std::move(makeSource)));
}

BluetoothAccess::~BluetoothAccess() {
    if (m_source) {
        m_source->changed = nullptr;
        m_source->deactivate();
    }
}

void BluetoothAccess::refresh() {
    if (!m_source) {
        m_source = m_makeSource();
        std::weak_ptr<BluetoothAccess> weak = weak_from_this();
        m_source->changed = [weak] {
            if (auto access = weak.lock())
                access->refresh();
        };
    }
    if (!m_observers.empty())
        m_source->activate();
    const BluetoothStatus current = m_source->status();
    if (current == m_status)
        return;
    m_status = current;
    // Handlers are copied out first, so one that cancels or adds an observer cannot disturb the
    // loop over the map.
    std::vector<std::function<void()>> handlers;
    for (const auto& [token, handler] : m_observers)
        handlers.push_back(handler);
    for (const auto& handler : handlers)
        handler();
}

void BluetoothAccess::request() {
    refresh();
    if (m_status != BluetoothStatus::notDetermined || m_requested)
        return;
    m_requested = true;
    // The status is undecided whenever the class-wide authorisation is.
    m_source->createManager();
}

BluetoothAccess::Cancel BluetoothAccess::observe(std::function<void()> handler) {
    const UUID token = UUID::random();
    m_observers.emplace(token, std::move(handler));
    refresh();
    std::weak_ptr<BluetoothAccess> weak = weak_from_this();
    return [weak, token] {
        auto access = weak.lock();
        if (!access || access->m_observers.erase(token) == 0 || !access->m_observers.empty())
            return;
        if (access->m_source)
            access->m_source->deactivate();
    };
}

} // namespace oculant
