#pragma once

#include "OculantCore/Power/AssertionControlling.h"
#include "OculantPlatform/PowerManagement/PowerAssertions.h"

#include <map>
#include <memory>
#include <string>

namespace oculant {

// Turns the live set of holds into power assertions: "PreventUserIdleSystemSleep" while any
// hold exists and "PreventUserIdleDisplaySleep" while a hold keeps the display awake, each
// named "Oculant: " and the first qualifying hold's label. Every assertion carries a timeout of
// at most 90 seconds that each synchronization refreshes, so the assertions of an owner that
// hangs or dies lapse by themselves. Used from the main thread only.
class NativeAssertions final : public AssertionControlling {
  public:
    static constexpr std::string_view systemSleepType = "PreventUserIdleSystemSleep";
    static constexpr std::string_view displaySleepType = "PreventUserIdleDisplaySleep";
    static constexpr double maximumTimeout = 90;
    static constexpr double minimumTimeout = 1;

    // Over the user's assertion table (AssertionTable::defaultDirectory()).
    NativeAssertions();
    // Over the given power-management calls, which must outlive the adapter.
    explicit NativeAssertions(PowerAssertions& system);

    // Dropping the adapter does not release its assertions: the owner calls releaseAll() first;
    // anything left lapses by its timeout.
    ~NativeAssertions() override = default;
    NativeAssertions(const NativeAssertions&) = delete;
    NativeAssertions& operator=(const NativeAssertions&) = delete;

    std::set<std::string> activeTypes() const override;
    void synchronize(const std::vector<Hold>& holds, Date now) override;
    void releaseAll() override;

    // The assertions created and not yet released, at most one per type.
    const std::map<std::string, AssertionID>& assertions() const { return m_assertions; }

    // The timeout for a type's qualifying holds: 90 with any indefinite hold, else the longest
    // remaining time raised to at least 1 and capped at 90.
    static double timeout(const std::vector<const Hold*>& qualifying, Date now);

  private:
    std::unique_ptr<PowerAssertions> m_ownedSystem;
    PowerAssertions& m_system;
    std::map<std::string, AssertionID> m_assertions;
};

} // namespace oculant
