/*
 * Builds the monitor's callbacks and the session forwarder. Each locks the model weakly and does
 * nothing once the model is gone.
 */
#include "OculantModel/SystemEvents/ModelSystemEvents.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/HoldsFeature.h"

namespace oculant {

SystemEventsMonitor::Callbacks modelSystemEventCallbacks(std::weak_ptr<AppModel> weak) {
    SystemEventsMonitor::Callbacks callbacks;
    callbacks.powerChanged = [weak] {
        if (auto model = weak.lock())
            model->holds().refreshPower();
    };
    callbacks.willSleep = [weak] {
        if (auto model = weak.lock())
            model->holds().handleSystemTransition(SystemTransition::sleep);
    };
    callbacks.didWake = [weak] {
        auto model = weak.lock();
        if (!model)
            return;
        // Power is read again before the tick, and the optional automatic start comes last, after
        // both.
        model->holds().refreshPower();
        model->holds().tick();
        // The setting is read at each wake, so a change applies from the next wake on.
        if (model->settings().startAfterWake)
            model->holds().automaticStart("After wake");
    };
    return callbacks;
}

void forwardSessionActive(const std::weak_ptr<AppModel>& weak, bool active) {
    // Active maps to userReturn, inactive to userSwitch.
    if (auto model = weak.lock())
        model->holds().handleSystemTransition(active ? SystemTransition::userReturn
                                                     : SystemTransition::userSwitch);
}

} // namespace oculant
