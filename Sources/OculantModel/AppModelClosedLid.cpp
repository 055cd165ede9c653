#include "OculantModel/AppModel.h"

namespace oculant {

// Closed-lid follow-ups of the commit. Without a closed-lid service no hold can hold closed lid
// on and no trigger rule can be armed for it, so there is nothing to reset or queue yet.

void AppModel::queueClosedLidReset() {}

void AppModel::resetTriggerLidArming() {
    if (m_armedClosedLidTriggers.empty() && !m_armingClosedLidTrigger)
        return;
    assign(m_armedClosedLidTriggers, std::set<UUID>(), ModelField::armedClosedLidTriggers);
    assign(m_armingClosedLidTrigger, std::optional<UUID>(), ModelField::armingClosedLidTrigger);
    m_triggerLidRevision = UUID::random();
}

void AppModel::updateTriggerLidStatuses() {}

void AppModel::queueTriggerClosedLid() {}

} // namespace oculant
