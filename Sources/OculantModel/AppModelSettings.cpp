#include "OculantModel/AppModel.h"

#include "OculantCore/Holds/StateStore.h"
#include "OculantModel/SettingsError.h"
#include "OculantModel/SettingsFile.h"

namespace oculant {

void AppModel::writeSettings(const AppSettings& settings, bool recovering) {
    if (m_settingsRecoveryIssue && !recovering)
        throw SettingsError::recoveryPending();
    SettingsFile(stateDirectory()).save(settings);
}

std::filesystem::path AppModel::resetUnreadableSettings() {
    if (!m_settingsRecoveryIssue)
        throw SettingsError::notInRecovery();
    if (!allowNewWork(true))
        throw SettingsError(m_message.value_or("Oculant is unavailable."));

    const SettingsFile file(stateDirectory());
    const auto copy = file.keepUnreadableCopy();
    m_store->save(m_engine->snapshot());
    const AppSettings defaults;
    writeSettings(defaults, true);

    assign(m_preferences, defaults, ModelField::preferences);
    m_engine->setBatteryFloor(std::nullopt);
    m_engine->setBatteryFloorIgnoresAC(defaults.batteryFloorIgnoresAC);
    engineChanged();
    assign(m_settingsRecoveryIssue, std::optional<std::string>(), ModelField::settingsRecoveryIssue);
    setMessage(std::nullopt);
    commit(true, true);
    return copy;
}

} // namespace oculant
