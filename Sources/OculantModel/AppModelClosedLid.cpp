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

void AppModel::resetTriggerLidArming(const std::set<UUID>& ids) {
    std::set<UUID> armed = m_armedClosedLidTriggers;
    bool changed = false;
    for (const auto& id : ids)
        changed = armed.erase(id) > 0 || changed;
    if (m_armingClosedLidTrigger && ids.contains(*m_armingClosedLidTrigger)) {
        assign(m_armingClosedLidTrigger, std::optional<UUID>(), ModelField::armingClosedLidTrigger);
        changed = true;
    }
    assign(m_armedClosedLidTriggers, std::move(armed), ModelField::armedClosedLidTriggers);
    if (changed)
        m_triggerLidRevision = UUID::random();
}

void AppModel::updateTriggerLidStatuses() {}

void AppModel::queueTriggerClosedLid() {}

} // namespace oculant
