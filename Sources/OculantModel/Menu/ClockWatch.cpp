#include "OculantModel/Menu/ClockWatch.h"

#include "OculantModel/AppModel.h"

#include <utility>

namespace oculant {

ClockWatch::~ClockWatch() {
    stop();
}

void ClockWatch::start(const std::shared_ptr<AppModel>& model, NextChange nextChange) {
    if (m_id || !model)
        return;
    m_model = model;
    // The model keeps the function and calls it only while it lives itself.
    const AppModel* watched = model.get();
    m_id = model->holds().watchClock(
        [watched, nextChange = std::move(nextChange)](Date after) { return nextChange(*watched, after); });
}

void ClockWatch::stop() {
    const auto id = std::exchange(m_id, std::nullopt);
    if (auto model = m_model.lock(); model && id)
        model->holds().unwatchClock(*id);
}

} // namespace oculant
