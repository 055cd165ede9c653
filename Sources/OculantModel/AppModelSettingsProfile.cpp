/*
 * Applies a settings profile over the current preferences through applySettings, refusing with
 * InputError while allowNewWork(false) denies new work.
 */
#include "OculantModel/AppModel.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantModel/Settings/SettingsProfile.h"

namespace oculant {

void AppModel::applySettingsProfile(const SettingsProfile& profile) {
    if (!allowNewWork(false))
        throw InputError(m_message.value_or("Oculant is unavailable."));
    applySettings(profile.applying(m_preferences));
    announceChange();
}

} // namespace oculant
