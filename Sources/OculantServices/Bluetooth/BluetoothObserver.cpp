/*
 * Ties a shared BluetoothAccess to one BluetoothSession. Enabling observes the access, and each
 * status notice resynchronises: a session is started when the status is poweredOn and stopped
 * otherwise. Session signals and access changes both reach `changed` through a CoalescedNotice.
 * Its generation is renewed at every session start and stop, so callbacks tagged with an older
 * generation are ignored. `stop` cancels the observation and drops both the access and the
 * session, and the destructor calls it.
 */
#include "OculantServices/Bluetooth/BluetoothObserver.h"

#include "OculantControl/Protocol/InputError.h"

namespace oculant {

std::shared_ptr<BluetoothObserver> BluetoothObserver::create(std::shared_ptr<BluetoothAccess> access,
                                                             MakeSession makeSession, Schedule schedule,
                                                             std::function<void()> changed) {
    return std::shared_ptr<BluetoothObserver>(
        new BluetoothObserver(std::move(access), std::move(makeSession), std::move(schedule), std::move(changed)));
}

BluetoothObserver::~BluetoothObserver() { stop(); }

void BluetoothObserver::setEnabled(bool enabled) {
    if (!enabled) {
        stop();
        return;
    }
    // When already enabled, this only refreshes. The access observer is registered once, on the
    // first enable, so repeated enables do not stack handlers.
    if (m_access) {
        m_access->refresh();
    } else {
        m_access = m_suppliedAccess;
        m_access->refresh();
        std::weak_ptr<BluetoothObserver> weak = weak_from_this();
        m_cancelAccess = m_access->observe([weak] {
            if (auto observer = weak.lock()) {
                observer->synchronize();
                observer->notifyChanged();
            }
        });
    }
    synchronize();
}

void BluetoothObserver::synchronize() {
    if (!m_access || m_access->status() != BluetoothStatus::poweredOn) {
        if (m_session)
            stopSession();
        return;
    }
    if (m_session)
        return;
    // A new generation drops the notice still scheduled under the old one.
    m_notice.newGeneration();
    const UUID generation = m_notice.generation();
    auto session = m_makeSession();
    std::weak_ptr<BluetoothObserver> weak = weak_from_this();
    try {
        session->start([weak, generation] {
            auto observer = weak.lock();
            // A signal counts only while a session exists and its generation is current. After a
            // stop the generation differs, so the signal is dropped.
            if (observer && observer->m_session && observer->m_notice.generation() == generation)
                observer->notifyChanged();
        });
        m_session = std::move(session);
    } catch (const InputError&) {
        // The next synchronisation tries again.
        session->stop();
    }
}

void BluetoothObserver::notifyChanged() {
    std::weak_ptr<BluetoothObserver> weak = weak_from_this();
    m_notice.notify([weak] {
        auto observer = weak.lock();
        // The predicate given to the notice checks that the observer still lives and is still
        // enabled, meaning it has an access.
        return observer && observer->m_access;
    });
}

void BluetoothObserver::stopSession() {
    m_notice.newGeneration();
    // m_session is emptied before `stop` runs, so `hasSession` and the signal's session check
    // already see no session during it.
    if (auto session = std::move(m_session)) {
        m_session.reset();
        session->stop();
    }
}

void BluetoothObserver::stop() {
    if (auto cancel = std::move(m_cancelAccess)) {
        m_cancelAccess = nullptr;
        cancel();
    }
    m_access.reset();
    stopSession();
}

std::optional<std::set<BluetoothDeviceIdentity>> BluetoothObserver::read() {
    if (!m_access)
        return std::nullopt;
    m_access->refresh();
    if (m_access->status() != BluetoothStatus::poweredOn || !m_session)
        return std::nullopt;
    const auto devices = m_session->read();
    if (!devices)
        return std::nullopt;
    return connectedIdentities(*devices);
}

} // namespace oculant
