#pragma once

#include "OculantControl/Protocol/ControlOrigin.h"
#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantCore/History/SessionHistory.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantCore/Power/AssertionControlling.h"
#include "OculantModel/AppModel.h"
#include "OculantModel/AppServices.h"
#include "OculantModel/Features/ControlFeature.h"
#include "OculantModel/SettingsFile.h"
#include "support/FakeServices.h"
#include "support/FakeTriggerSources.h"
#include "support/FakeUserAsking.h"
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

struct ModelFixture {
    TempDir state;
    TempDir sim;
    ScopedEnvironment environment;
    ManualClock clock;
    ManualExecutor executor{clock};
    PowerState power;
    // A home folder of the fixture's own, so that nothing a model or its windows read or write
    // there (the coding agents' settings, the tool's link) is the host user's.
    TempDir home;
    // The user's folders, time zone and locale as the application's entry would hand them down
    // (`AppServices::user`): the home above, and nothing else unless a test sets it before
    // `make()`.
    UserEnvironment user{.home = home.path().string()};

    // The fakes the last `make()` gave the model; they live as long as it does.
    FakeClosedLid* closedLid = nullptr;
    FakeHelperMigration* helperMigration = nullptr;
    FakeClosedLidPermission* closedLidPermission = nullptr;
    FakeUpdater* updater = nullptr;
    FakeLoginItems* loginItems = nullptr;
    FakeFeedback* feedback = nullptr;
    FakeDriveAlive* driveAlive = nullptr;
    // What the trigger monitor reads; shared with every model the fixture makes.
    std::shared_ptr<FakeTriggerSources> triggerSources = std::make_shared<FakeTriggerSources>();
    // The user's answers; shared with every model the fixture makes.
    std::shared_ptr<FakeUserAsking> asking = std::make_shared<FakeUserAsking>();
    FakeCustomGlyphStore* customGlyphs = nullptr;
    // The resource bundle the model's built-in glyph pictures come from (empty unless a test
    // puts files there), decoded by the fake decoder.
    TempDir resources;

    // Changes what `services()` hands over, after the fakes are made (a real store in place of
    // a fake one: the member above then names nothing).
    std::function<void(AppServices&)> adjustServices;

    void saveSettings(const AppSettings& settings) { SettingsFile(state.path()).save(settings); }

    // The record `make()` hands the model: the fixture's power, clock and executor, and fresh
    // fakes, kept in the members above. A test may change it before creating the model.
    AppServices services(std::shared_ptr<AssertionControlling> assertions =
                             std::make_shared<RecordingAssertions>()) {
        AppServices made{SocketEndpoint(state.path())};
        made.user = user;
        made.readPower = [this] { return power; };
        made.assertions = std::move(assertions);
        made.executor = &executor;
        made.clock = &clock;
        made.processID = 4242;
        made.closedLid = fake(closedLid);
        made.helperMigration = fake(helperMigration);
        made.closedLidPermission = fake(closedLidPermission);
        made.updater = fake(updater);
        made.loginItems = fake(loginItems);
        made.feedback = fake(feedback);
        made.driveAlive = fake(driveAlive);
        made.triggerSources = triggerSources;
        made.resourceBundle = resources.path();
        made.glyphImageDecoder = std::make_shared<FakeGlyphImageDecoder>();
        auto store = std::make_unique<FakeCustomGlyphStore>(state.path());
        customGlyphs = store.get();
        made.customGlyphs = std::move(store);
        made.asking = asking;
        if (adjustServices)
            adjustServices(made);
        return made;
    }

    std::shared_ptr<AppModel> make(std::shared_ptr<AssertionControlling> assertions =
                                       std::make_shared<RecordingAssertions>()) {
        return AppModel::create(services(std::move(assertions)));
    }

    template <typename Fake> static std::unique_ptr<Fake> fake(Fake*& kept) {
        auto made = std::make_unique<Fake>();
        kept = made.get();
        return made;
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

    // Starts a hold as `oculant on` does, through the control socket's road: indefinite unless
    // `seconds` is given. Returns whether the model accepted it.
    bool startFromCommandLine(AppModel& model, const std::string& label,
                              std::optional<double> seconds = std::nullopt) {
        ControlRequest request;
        request.action = ControlAction::start;
        request.label = label;
        request.duration = seconds;
        std::optional<bool> accepted;
        model.control().control(request, ControlOrigin::commandLine,
                                [&](ControlResponse response) { accepted = response.ok; });
        executor.runPending();
        return accepted.value_or(false);
    }

    // Runs an operation that answers through a completion (an import, whose read happens on a
    // worker thread) to its end: "ok", the failure's text, or "no answer" after a generous wait.
    std::string outcome(const std::function<void(std::function<void(std::exception_ptr)>)>& operation) {
        std::optional<std::string> outcome;
        operation([&](std::exception_ptr failure) {
            try {
                if (failure)
                    std::rethrow_exception(failure);
                outcome = "ok";
            } catch (const std::exception& error) {
                outcome = error.what();
            }
        });
        executor.runPendingUntil([&] { return outcome.has_value(); });
        return outcome.value_or("no answer");
    }

    ControlResponse control(AppModel& model, ControlRequest request) {
        std::optional<ControlResponse> reply;
        model.control().control(request, ControlOrigin::commandLine,
                                [&](ControlResponse r) { reply = std::move(r); });
        executor.runPending();
        EXPECT_TRUE(reply.has_value());
        return reply.value_or(ControlResponse{});
    }
};

} // namespace oculant::test
