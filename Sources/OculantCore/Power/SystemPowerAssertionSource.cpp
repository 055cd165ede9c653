#include "OculantCore/Power/SystemPowerAssertionSource.h"

#include "OculantPlatform/PowerManagement/AssertionTable.h"

namespace oculant {

SystemPowerAssertionSource::SystemPowerAssertionSource()
    : m_ownedSystem(std::make_shared<AssertionTable>(AssertionTable::defaultDirectory())),
      m_system(m_ownedSystem.get()) {}

SystemPowerAssertionSource::SystemPowerAssertionSource(PowerAssertions& system) : m_system(&system) {}

std::map<std::int32_t, std::vector<JSON>> SystemPowerAssertionSource::assertionsByProcess() const {
    auto listing = m_system->copyAssertionsByProcess();
    if (!listing)
        return {};
    // A process's list counts only when every item is a property object.
    for (auto& [pid, assertions] : *listing) {
        for (const JSON& properties : assertions) {
            if (!properties.is_object()) {
                assertions.clear();
                break;
            }
        }
    }
    return std::move(*listing);
}

std::map<std::string, std::int64_t> SystemPowerAssertionSource::assertionStatus() const {
    return m_system->copyAssertionsStatus().value_or(std::map<std::string, std::int64_t>{});
}

} // namespace oculant
