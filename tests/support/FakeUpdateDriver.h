#pragma once

#include "OculantUpdates/UpdateDriving.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace oculant::test {

// An update driver the test plays: it records its calls, can refuse to start, and lets the test
// change what it can do and answer as the framework would through `delegate`.
class FakeUpdateDriver final : public UpdateDriving {
public:
    bool canCheck = false;
    bool automaticChecks = false;
    std::optional<std::string> startFailure;
    // After a successful start the driver can check.
    bool canCheckOnceStarted = true;
    std::vector<std::string> calls;

    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool enabled) override {
        calls.emplace_back(enabled ? "automaticChecks:true" : "automaticChecks:false");
        automaticChecks = enabled;
    }
    void start() override {
        calls.emplace_back("start");
        if (startFailure)
            throw UpdateError("Framework", 7, *startFailure);
        canCheck = canCheckOnceStarted;
    }
    void checkForUpdates() override { calls.emplace_back("check"); }

    // The framework changed what it can do and says so.
    void announce(bool canCheckNow) {
        canCheck = canCheckNow;
        if (onChange)
            onChange();
    }
};

} // namespace oculant::test
