#pragma once

#include "OculantCore/Power/PowerAssertionSource.h"
#include "OculantPlatform/PowerManagement/LogindInhibitors.h"
#include "OculantPlatform/PowerManagement/PowerAsserting.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace oculant {

// The system's power assertions: every Oculant process's from the user's assertion table, and
// the other processes' idle and sleep locks that logind lists. A failed listing gives empty
// results, never an error.
class SystemPowerAssertionSource final : public PowerAssertionSource {
  public:
    using InhibitorListing = std::function<std::optional<std::vector<LogindInhibitor>>()>;

    // Over the user's assertion table in the shared `runtimeDirectory` (runtimeDirectory(root,
    // environment)) and logind on the system bus of `buses` (none under the simulated Mac unless
    // OCULANT_SIM_SYSTEM_BUS names one).
    SystemPowerAssertionSource(const std::filesystem::path& runtimeDirectory, BusAddresses buses);
    // Over the given power-management calls, which must outlive the source, and, when given,
    // logind's list of inhibitors.
    explicit SystemPowerAssertionSource(PowerAsserting& system, InhibitorListing inhibitors = {});

    std::map<std::int32_t, std::vector<JSON>> assertionsByProcess() const override;
    std::map<std::string, std::int64_t> assertionStatus() const override;

    // logind's inhibitors as assertions of the processes that hold them: in "block" mode only,
    // "idle" as "PreventUserIdleSystemSleep" and "sleep" as "PreventSystemSleep" (other kinds
    // keep nothing awake), named "<who>: <why>". Processes already in `byProcess` are Oculant's
    // own, listed from the table: their locks are not listed twice.
    static void addInhibitors(std::map<std::int32_t, std::vector<JSON>>& byProcess,
                              const std::vector<LogindInhibitor>& inhibitors);

  private:
    const std::vector<LogindInhibitor>& inhibitors() const;

    std::shared_ptr<PowerAsserting> m_ownedSystem;
    PowerAsserting* m_system;
    InhibitorListing m_listInhibitors;
    mutable std::optional<std::vector<LogindInhibitor>> m_inhibitors; // asked once per source
};

} // namespace oculant
