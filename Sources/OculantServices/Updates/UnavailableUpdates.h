#pragma once

#include "OculantServices/Updates/AppUpdating.h"

namespace oculant {

// Updates while this system has no update driver: nothing ever blocks new work, no check can
// start, and starting observes nothing.
class UnavailableUpdates final : public AppUpdating {
public:
    bool blocksNewWork() const override { return false; }
    void start() override {}
    void refreshActivity() override {}
    bool isAvailable() const override { return false; }
    bool canCheckForUpdates() const override { return false; }
    bool hasUpdate() const override { return false; }
    std::optional<std::string> errorMessage() const override { return std::nullopt; }
    bool automaticallyChecksForUpdates() const override { return false; }
    std::string statusText() const override { return unavailableText; }
    void checkForUpdates() override {}
    void setAutomaticChecks(bool) override {}
};

} // namespace oculant
