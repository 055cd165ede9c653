#pragma once

#include "OculantServices/SystemEvents/SystemEventsMonitor.h"

#include <memory>

namespace oculant {

class AppModel;

// What the system's events do to the model: a sleep and a switch of the user session are
// transitions the model's settings decide on; a wake re-reads power, ticks, and starts the
// "After wake" hold when asked to. Each holds the model weakly.
SystemEventsMonitor::Callbacks modelSystemEventCallbacks(std::weak_ptr<AppModel> model);
void forwardSessionActive(const std::weak_ptr<AppModel>& model, bool active);

} // namespace oculant
