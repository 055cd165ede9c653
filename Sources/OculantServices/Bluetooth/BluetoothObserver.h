#pragma once

#include "OculantServices/Bluetooth/BluetoothAccess.h"
#include "OculantServices/Bluetooth/BluetoothSession.h"
#include "OculantPlatform/Foundation/CoalescedNotice.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace oculant {

// What the trigger monitor enables while a rule needs Bluetooth: it keeps a session while the
// status is `poweredOn` and tells `changed`, coalesced, about access changes and connections.
// Main thread only; every session start and stop begins a new generation, so signals of an
// older session and notices scheduled before it never reach `changed`.
class BluetoothObserver : public std::enable_shared_from_this<BluetoothObserver> {
  public:
    using MakeSession = std::function<std::shared_ptr<BluetoothSession>()>;
    // Runs a piece of work later on the main thread.
    using Schedule = std::function<void(std::function<void()>)>;

    static std::shared_ptr<BluetoothObserver> create(std::shared_ptr<BluetoothAccess> access,
                                                     MakeSession makeSession, Schedule schedule,
                                                     std::function<void()> changed);
    ~BluetoothObserver();
    BluetoothObserver(const BluetoothObserver&) = delete;
    BluetoothObserver& operator=(const BluetoothObserver&) = delete;

    void setEnabled(bool enabled);
    // The identities of the connected paired devices; nothing while disabled, while the status
    // is not `poweredOn`, without a session, or when the session cannot read.
    std::optional<std::set<BluetoothDeviceIdentity>> read();
    void stop();

    bool hasSession() const { return m_session != nullptr; }

  private:
    BluetoothObserver(std::shared_ptr<BluetoothAccess> access, MakeSession makeSession, Schedule schedule,
                      std::function<void()> changed)
        : m_suppliedAccess(std::move(access)), m_makeSession(std::move(makeSession)),
          m_notice(std::move(schedule), std::move(changed)) {}
    void synchronize();
    void notifyChanged();
    void stopSession();

    std::shared_ptr<BluetoothAccess> m_suppliedAccess;
    MakeSession m_makeSession;
    // Each session start and stop begins a new generation of it.
    CoalescedNotice m_notice;
    std::shared_ptr<BluetoothAccess> m_access;
    BluetoothAccess::Cancel m_cancelAccess;
    std::shared_ptr<BluetoothSession> m_session;
};

} // namespace oculant
