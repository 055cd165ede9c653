#pragma once

#include "OculantCore/Power/AssertionControlling.h"
#include "OculantPlatform/PowerManagement/IdleInhibiting.h"
#include "OculantPlatform/PowerManagement/PowerAsserting.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace oculant {

// Turns the live set of holds into power assertions: "PreventUserIdleSystemSleep" while any
// hold exists and "PreventUserIdleDisplaySleep" while a hold keeps the display awake, each
// named "Oculant: " and the first qualifying hold's label. Every assertion carries a timeout of
// at most 90 seconds that each synchronization refreshes, so the assertions of an owner that
// hangs or dies lapse by themselves. Used from the main thread only.
//
// While it holds an assertion of a type, the adapter also holds the system's lock of that kind
// (IdleInhibiting): "PreventUserIdleSystemSleep" keeps the machine from idle sleep, and
// "PreventUserIdleDisplaySleep" the display; the locks are counted per process, so the
// application and each `oculant run` hold one of each kind at most.
class NativeAssertions final : public AssertionControlling {
  public:
    static constexpr std::string_view systemSleepType = "PreventUserIdleSystemSleep";
    static constexpr std::string_view displaySleepType = "PreventUserIdleDisplaySleep";
    static constexpr double maximumTimeout = 90;
    static constexpr double minimumTimeout = 1;

    // Over the user's assertion table in the shared `runtimeDirectory` (runtimeDirectory(root,
    // environment)) and the process's system locks (its one SystemInhibitors), which the adapter
    // keeps alive.
    NativeAssertions(const std::filesystem::path& runtimeDirectory, std::shared_ptr<IdleInhibiting> inhibitors);
    // Over the given power-management calls and, when given, locks; both must outlive the adapter.
    explicit NativeAssertions(PowerAsserting& system, IdleInhibiting* inhibitors = nullptr);

    // Dropping the adapter does not release its assertions: the owner calls releaseAll() first;
    // anything left lapses by its timeout. Its share of the system locks ends with it, as the
    // assertions' would lapse: a lock has no timeout of its own.
    ~NativeAssertions() override;
    NativeAssertions(const NativeAssertions&) = delete;
    NativeAssertions& operator=(const NativeAssertions&) = delete;

    std::set<std::string> activeTypes() const override;
    void synchronize(const std::vector<Hold>& holds, Date now) override;
    void releaseAll() override;

    // The assertions created and not yet released, at most one per type.
    const std::map<std::string, AssertionID>& assertions() const { return m_assertions; }

    // The details of a type's assertion: the labels of its first qualifying holds joined by
    // ", " (at most maximumDetailLabels of them, within maximumDetailBytes), then ", and N more"
    // for the holds left out. A label longer than maximumLabelBytes is cut there, here and in
    // the name.
    static constexpr std::size_t maximumDetailLabels = 20;
    static constexpr std::size_t maximumDetailBytes = 4096;
    static constexpr std::size_t maximumLabelBytes = 4096;
    static std::string details(const std::vector<const Hold*>& qualifying);

    // The timeout for a type's qualifying holds: 90 with any indefinite hold, else the longest
    // remaining time raised to at least 1 and capped at 90.
    static double timeout(const std::vector<const Hold*>& qualifying, Date now);

  private:
    // Takes the lock of each type that gained its assertion and lets go of each that lost it.
    void updateLocks(const std::map<std::string, std::string>& reasons = {});

    std::unique_ptr<PowerAsserting> m_ownedSystem;
    std::shared_ptr<IdleInhibiting> m_ownedInhibitors;
    PowerAsserting& m_system;
    IdleInhibiting* m_inhibitors;
    std::map<std::string, AssertionID> m_assertions;
    std::set<std::string> m_locked; // the types whose lock this adapter holds
};

} // namespace oculant
