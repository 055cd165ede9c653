#pragma once

#include "OculantControl/Agents/AgentLifecycle.h"
#include "OculantControl/Protocol/AppConnectionUnavailable.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/Files.h"
#include "support/TempDir.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace oculant::test {

// The application as the agent commands see it: lease, renew and release of holds by id.
struct FakeApplication {
    std::set<UUID> holds;
    std::set<UUID> ended; // released, or put here by a test: a lease asked again under the id is refused
    std::vector<ControlRequest> requests;
    bool running = true;                       // false: AppConnectionUnavailable
    std::optional<ControlResponse> refusal;    // the answer to every request while set
    std::optional<InputError> failure;         // thrown for every request while set
    std::function<void()> during;              // runs inside every request
    std::function<void()> carriedOut;          // runs once a request was carried out, before its reply
    bool takesLeaseIDs = true;                 // false: a new lease gets an id of its own

    ControlResponse answer(const ControlRequest& request) {
        if (during)
            during();
        if (!running)
            throw AppConnectionUnavailable("Oculant isn't running.");
        if (failure)
            throw *failure;
        requests.push_back(request);
        if (refusal)
            return *refusal;
        const auto reply = carryOut(request);
        if (carriedOut)
            carriedOut();
        return reply;
    }

    ControlResponse carryOut(const ControlRequest& request) {
        const auto gone = ControlResponse::failure("That hold has ended or doesn't exist.", "holdNotFound");
        switch (request.action) {
        case ControlAction::lease: {
            // A lease asked again under its id is the same hold.
            const auto id = takesLeaseIDs && request.id ? *request.id : UUID::random();
            if (ended.count(id))
                return gone;
            holds.insert(id);
            return ControlResponse{true, id};
        }
        case ControlAction::renew:
            return holds.count(*request.id) ? ControlResponse{true, request.id} : gone;
        case ControlAction::release:
            if (!holds.erase(*request.id))
                return gone;
            ended.insert(*request.id);
            return ControlResponse{true};
        default:
            return ControlResponse::failure("Not served here.", "invalidRequest");
        }
    }

    std::vector<ControlAction> actions() const {
        std::vector<ControlAction> result;
        for (const auto& request : requests)
            result.push_back(request.action);
        return result;
    }
};

// Fresh state, a fake application, fake processes and a spawner that records what it starts
// (renewer pids from 1000 on).
struct AgentFixture {
    TempDir state;
    FakeApplication app;
    std::map<std::int32_t, std::int64_t> processes{{4242, 1'700'000'000'000'000}};
    std::vector<std::pair<AgentCommand, std::int32_t>> spawned;
    bool spawnFails = false;

    std::function<void()> onStartProbe; // runs at every reading of a start time

    AgentPIDs pids() {
        return AgentPIDs{[this](std::int32_t pid) -> std::optional<std::int64_t> {
                             if (onStartProbe)
                                 onStartProbe();
                             const auto found = processes.find(pid);
                             return found == processes.end() ? std::nullopt : std::optional(found->second);
                         },
                         [](std::int32_t) { return std::optional<std::uint32_t>(501); }, [] { return 501u; }};
    }

    AgentLifecycle lifecycle(bool withSpawner = true) {
        AgentLifecycle::SpawnRenewer spawn;
        if (withSpawner)
            spawn = [this](const AgentCommand& command, std::int32_t pid) {
                if (spawnFails)
                    throw std::runtime_error("The agent renewer isn't available.");
                const auto renewer = static_cast<std::int32_t>(1000 + spawned.size());
                spawned.emplace_back(command, pid);
                processes[renewer] = 1'800'000'000'000'000 + renewer;
                return renewer;
            };
        return AgentLifecycle(state.path(), pids(), spawn,
                              [this](const ControlRequest& request) { return app.answer(request); });
    }
};

} // namespace oculant::test
