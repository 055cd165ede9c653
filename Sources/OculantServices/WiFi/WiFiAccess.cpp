/*
 * Holds the one shared permission value, makes the source lazily on the first refresh, and fans a
 * changed permission out to observers kept under random tokens.
 */
#include "OculantServices/WiFi/WiFiAccess.h"

#include <vector>

namespace oculant {

std::shared_ptr<WiFiAccess> WiFiAccess::create(MakeSource makeSource) {
    return std::shared_ptr<WiFiAccess>(new WiFiAccess(std::move(makeSource)));
}

WiFiAccess::~WiFiAccess() {
    // The source is shared and may outlive this model, so its callback is dropped here.
    if (m_source)
        m_source->changed = nullptr;
}

void WiFiAccess::refresh() {
    if (!m_source) {
        m_source = m_makeSource();
        std::weak_ptr<WiFiAccess> weak = weak_from_this();
        m_source->changed = [weak] {
            if (auto access = weak.lock())
                access->refresh();
        };
    }
    const WiFiPermission current = m_source->permission();
    if (current == m_permission)
        return;
    m_permission = current;
    // Handlers are copied first so one that cancels or registers an observer does not disturb the
    // map being walked.
    std::vector<std::function<void()>> handlers;
    for (const auto& [token, handler] : m_observers)
        handlers.push_back(handler);
    for (const auto& handler : handlers)
        handler();
}

void WiFiAccess::request() {
    refresh();
    // The refresh above makes the source exist and the permission current; `m_requested` keeps
    // this to one request per model even if the answer stays undetermined.
    if (m_permission != WiFiPermission::notDetermined || m_requested)
        return;
    m_requested = true;
    m_source->requestAuthorization();
}

WiFiAccess::Cancel WiFiAccess::observe(std::function<void()> handler) {
    const UUID token = UUID::random();
    m_observers.emplace(token, std::move(handler));
    std::weak_ptr<WiFiAccess> weak = weak_from_this();
    return [weak, token] {
        if (auto access = weak.lock())
            access->m_observers.erase(token);
    };
}

} // namespace oculant
