#pragma once

#include "OculantCore/Power/PowerAssertionSource.h"
#include "OculantPlatform/PowerManagement/PowerAssertions.h"

#include <memory>

namespace oculant {

// The system's power assertions, from the user's assertion table. A failed listing gives empty
// results, never an error.
class SystemPowerAssertionSource final : public PowerAssertionSource {
  public:
    // Over the user's assertion table (AssertionTable::defaultDirectory()).
    SystemPowerAssertionSource();
    // Over the given power-management calls, which must outlive the source.
    explicit SystemPowerAssertionSource(PowerAssertions& system);

    std::map<std::int32_t, std::vector<JSON>> assertionsByProcess() const override;
    std::map<std::string, std::int64_t> assertionStatus() const override;

  private:
    std::shared_ptr<PowerAssertions> m_ownedSystem;
    PowerAssertions* m_system;
};

} // namespace oculant
