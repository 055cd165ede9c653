#pragma once

#include "OculantCore/ClosedLid/CancellationError.h"
#include "OculantServices/DriveAlive/DriveAliveError.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <functional>
#include <string>

namespace oculant::test {

// Fresh state and simulated-Mac folders for one drive-alive test, and the environment
// variables (the locale) it sets for the code it calls.
struct DriveAliveFolders {
    TempDir state;
    TempDir sim;
    ScopedEnvironment environment;
};

// What `run` reports: a drive-alive sentence, "cancelled", or "none" when it succeeds.
inline std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const DriveAliveError& error) {
        return error.errorDescription();
    } catch (const CancellationError&) {
        return "cancelled";
    }
    return "none";
}

} // namespace oculant::test
