#pragma once

#include "OculantPlatform/Foundation/CoalescedNotice.h"
#include "OculantServices/WiFi/WiFiAccess.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace oculant {

// What the trigger monitor enables while a rule needs Wi-Fi: it follows the access model and
// reads the joined networks' names while the permission is `allowed`. Access changes are told
// to `changed` coalesced: however many arrive before the scheduled work runs, `changed` runs
// once. Main thread only; every `stop()` starts a new generation, so work scheduled before it
// never calls `changed`.
class WiFiObserver : public std::enable_shared_from_this<WiFiObserver> {
  public:
    using SSIDs = std::set<std::vector<std::uint8_t>>;
    using ReadSSIDs = std::function<std::optional<SSIDs>()>;
    // Runs a piece of work later on the main thread.
    using Schedule = std::function<void(std::function<void()>)>;

    // `access` is the application's access model; `readSSIDs` reads the Wi-Fi client's joined
    // networks (`WiFiCatalog::readSystem` on this system); without it none are known.
    static std::shared_ptr<WiFiObserver> create(std::shared_ptr<WiFiAccess> access, ReadSSIDs readSSIDs,
                                                Schedule schedule, std::function<void()> changed);
    ~WiFiObserver();
    WiFiObserver(const WiFiObserver&) = delete;
    WiFiObserver& operator=(const WiFiObserver&) = delete;

    void setEnabled(bool enabled);
    // The joined networks' names; nothing while disabled, while the permission is not
    // `allowed`, or when the reader has nothing.
    std::optional<SSIDs> read();
    // Disables and drops every pending notice.
    void stop();

    // The access model while enabled.
    const std::shared_ptr<WiFiAccess>& access() const { return m_access; }

  private:
    WiFiObserver(std::shared_ptr<WiFiAccess> access, ReadSSIDs readSSIDs, Schedule schedule,
                 std::function<void()> changed);
    void notifyChanged();

    CoalescedNotice m_notice;
    std::shared_ptr<WiFiAccess> m_suppliedAccess;
    ReadSSIDs m_readSSIDs;
    std::shared_ptr<WiFiAccess> m_access;
    WiFiAccess::Cancel m_cancelAccess;
};

} // namespace oculant
