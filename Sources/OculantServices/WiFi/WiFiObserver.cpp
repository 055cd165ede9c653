/*
 * Enabling attaches the supplied access model and subscribes to it; each access change schedules
 * one coalesced call of `changed`, and `read` refreshes the model before returning names only
 * under `allowed`.
 */
#include "OculantServices/WiFi/WiFiObserver.h"

namespace oculant {

std::shared_ptr<WiFiObserver> WiFiObserver::create(std::shared_ptr<WiFiAccess> access, ReadSSIDs readSSIDs,
                                                   Schedule schedule, std::function<void()> changed) {
    return std::shared_ptr<WiFiObserver>(
        new WiFiObserver(std::move(access), std::move(readSSIDs), std::move(schedule), std::move(changed)));
}

WiFiObserver::WiFiObserver(std::shared_ptr<WiFiAccess> access, ReadSSIDs readSSIDs, Schedule schedule,
                           std::function<void()> changed)
    : m_notice(std::move(schedule), std::move(changed)), m_suppliedAccess(std::move(access)),
      m_readSSIDs(readSSIDs ? std::move(readSSIDs) : ReadSSIDs([] { return std::optional<SSIDs>(); })) {}

WiFiObserver::~WiFiObserver() { stop(); }

void WiFiObserver::setEnabled(bool enabled) {
    if (!enabled) {
        stop();
        return;
    }
    if (m_access) {
        m_access->refresh();
        return;
    }
    m_access = m_suppliedAccess;
    // The refresh runs before subscribing, so a change it finds itself posts no notice.
    m_access->refresh();
    std::weak_ptr<WiFiObserver> weak = weak_from_this();
    m_cancelAccess = m_access->observe([weak] {
        if (auto observer = weak.lock())
            observer->notifyChanged();
    });
}

void WiFiObserver::notifyChanged() {
    std::weak_ptr<WiFiObserver> weak = weak_from_this();
    m_notice.notify([weak] {
        auto observer = weak.lock();
        // The condition handed to the notice holds only while this observer lives and still has an
        // access model, that is, is enabled.
        return observer && observer->m_access;
    });
}

void WiFiObserver::stop() {
    m_notice.newGeneration();
    // The cancellation is taken out and cleared before it runs, so the member is left empty and a
    // second stop finds nothing to cancel.
    if (auto cancel = std::move(m_cancelAccess)) {
        m_cancelAccess = nullptr;
        cancel();
    }
    m_access.reset();
}

std::optional<WiFiObserver::SSIDs> WiFiObserver::read() {
    if (!m_access)
        return std::nullopt;
    m_access->refresh();
    if (m_access->permission() != WiFiPermission::allowed)
        return std::nullopt;
    return m_readSSIDs();
}

} // namespace oculant
