#pragma once

#include "OculantCore/ClosedLid/Power/CancellationError.h"
#include "OculantServices/DriveAlive/DriveAliveController.h"
#include "OculantServices/DriveAlive/DriveAliveError.h"
#include "OculantServices/DriveAlive/DriveAliveSettings.h"
#include "OculantServices/DriveAlive/DriveAliveVolume.h"
#include "support/TempDir.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oculant::test {

// Fresh state and simulated-Mac folders for one drive-alive test.
struct DriveAliveFolders {
    TempDir state;
    TempDir sim;
};

// A volume of that id, named after it and mounted under /media, kept awake in `mode`.
inline DriveAliveVolume driveAliveVolume(const std::string& id, DriveAliveMode mode) {
    return {id, id, "/media/" + id, mode, std::nullopt};
}

// Drive alive switched on for `volumes`, every `interval` seconds.
inline DriveAliveSettings driveAliveOn(std::vector<DriveAliveVolume> volumes, std::int64_t interval = 60) {
    DriveAliveSettings settings;
    settings.enabled = true;
    settings.intervalSeconds = interval;
    settings.volumes = std::move(volumes);
    return settings;
}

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

// Pulses that end only when the test says so.
struct FakePulses {
    struct Call {
        std::string id;
        DriveAliveController::PulseCompletion finished;
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Call>> calls;

    DriveAliveController::Pulse function() {
        return [this](const DriveAliveVolume& volume, DriveAliveController::PulseCompletion finished) {
            auto call = std::make_shared<Call>(Call{volume.id, std::move(finished)});
            calls.push_back(call);
            return std::function<void()>([call] { call->cancelled = true; });
        };
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> result;
        for (const auto& call : calls)
            result.push_back(call->id);
        return result;
    }
};

} // namespace oculant::test
