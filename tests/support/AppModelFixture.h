#pragma once

#include "OculantModel/AppModel.h"
#include "OculantModel/SettingsFile.h"
#include "support/ManualExecutor.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace oculant::test {

// The application model on virtual time, with its state and simulated Mac in fresh folders.

// Records every synchronisation; can be told to fail.
class RecordingAssertions final : public AssertionControlling {
public:
    std::set<std::string> activeTypes() const override { return {}; }
    void synchronize(const std::vector<Hold>& holds, Date) override {
        ++synchronizations;
        if (failing)
            throw std::runtime_error("Couldn't keep the Mac awake: the assertion was refused.");
        lastHolds = holds;
    }
    void releaseAll() override { ++releases; }

    bool failing = false;
    int synchronizations = 0;
    int releases = 0;
    std::vector<Hold> lastHolds;
};

// An updater that can be told to block new work, as during an update install.
class TestUpdater final : public AppUpdater {
public:
    void setBlocksNewWork(bool blocks) { m_blocksNewWork = blocks; }
};

struct ModelFixture {
    TempDir state;
    TempDir sim;
    ScopedEnvironment environment;
    ManualClock clock;
    ManualExecutor executor{clock};
    PowerState power;

    ModelFixture() { environment.set("OCULANT_SIM_ROOT", sim.path().string()); }

    TestUpdater* updater = nullptr;

    void saveSettings(const AppSettings& settings) { SettingsFile(state.path()).save(settings); }

    std::shared_ptr<AppModel> make(std::shared_ptr<AssertionControlling> assertions =
                                       std::make_shared<RecordingAssertions>()) {
        AppModel::Environment env{SocketEndpoint(state.path())};
        auto ownUpdater = std::make_unique<TestUpdater>();
        updater = ownUpdater.get();
        env.updater = std::move(ownUpdater);
        env.readPower = [this] { return power; };
        env.assertions = std::move(assertions);
        env.executor = &executor;
        env.clock = &clock;
        env.processID = 4242;
        return AppModel::create(std::move(env));
    }

    Hold savedHold(HoldSource source, double secondsLeft, const std::string& label = "Build") {
        Hold hold;
        hold.id = UUID::random();
        hold.source = source;
        hold.label = label;
        hold.createdAt = clock.now().adding(-60);
        hold.expiry = clock.now().adding(secondsLeft);
        return hold;
    }

    EngineSnapshot savedHolds() { return StateStore(state.path()).load(); }

    ControlResponse control(AppModel& model, ControlRequest request) {
        std::optional<ControlResponse> reply;
        model.control(request, ControlOrigin::commandLine, [&](ControlResponse r) { reply = std::move(r); });
        executor.runPending();
        EXPECT_TRUE(reply.has_value());
        return reply.value_or(ControlResponse{});
    }
};

} // namespace oculant::test
