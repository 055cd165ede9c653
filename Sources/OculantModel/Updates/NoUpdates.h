#pragma once

#include "OculantModel/Updates/AppUpdating.h"

namespace oculant {

// Updates while this system has no update driver: nothing ever blocks new work and starting
// observes nothing.
class NoUpdates final : public AppUpdating {
public:
    bool blocksNewWork() const override { return false; }
    void start() override {}
};

} // namespace oculant
