#include "OculantCore/ClosedLid/Service/ClosedLidStopReason.h"
#include "OculantModel/ClosedLid/UserClosedLidChange.h"
#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantModel/Features/HistoryFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantModel/Settings/ClosedLidContent.h"
#include "OculantServices/ClosedLid/ClosedLidController.h"
#include "OculantServices/ClosedLid/LocalClosedLidTransport.h"
#include "support/AppModelFixture.h"
#include "support/FakeClosedLidPower.h"
#include "support/Subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

using namespace oculant;
using namespace oculant::test;

namespace {

// The model's closed-lid road over the fake controller; answers wait until the test releases
// them when `holdAnswers` is set.
struct LidFixture : ModelFixture {
    std::shared_ptr<AppModel> model;

    LidFixture() {
        model = make();
        model->begin();
        executor.runPending();
    }

    UUID startHold() {
        model->holds().start(3600, false);
        return model->engine().holds().back().id;
    }

    // Asks for closed lid on or off; the error's text, "ok", or nothing while it runs.
    std::shared_ptr<std::optional<std::string>> ask(UUID id, bool enabled, bool allowPrompt = false) {
        auto outcome = std::make_shared<std::optional<std::string>>();
        model->closedLid().set({.hold = id,
                                .enabled = enabled,
                                .origin = allowPrompt ? ChangeOrigin::user : ChangeOrigin::request},
                               [outcome](std::optional<ClosedLidFailure> failure) {
                                   *outcome = failure ? failure->text : "ok";
                               });
        executor.runPending();
        return outcome;
    }

    // The same, with the whole failure: none yet while it runs, then none on success.
    std::shared_ptr<std::optional<std::optional<ClosedLidFailure>>> askForFailure(UUID id, bool enabled) {
        auto outcome = std::make_shared<std::optional<std::optional<ClosedLidFailure>>>();
        model->closedLid().set({.hold = id, .enabled = enabled, .origin = ChangeOrigin::request},
                               [outcome](std::optional<ClosedLidFailure> failure) { outcome->emplace(failure); });
        executor.runPending();
        return outcome;
    }

    bool flagged(UUID id) const {
        for (const auto& hold : model->engine().holds())
            if (hold.id == id)
                return hold.wantsClosedLid();
        return false;
    }

    long count(const std::string& call) const {
        return std::count(closedLid->calls.begin(), closedLid->calls.end(), call);
    }
};

const std::string cancelled = "The operation was cancelled.";

} // namespace

TEST(ClosedLidFeature, ASecondHoldRenewsAndOnlyTheLastTurnOffResets) {
    LidFixture f;
    const UUID first = f.startHold();
    const UUID second = f.startHold();
    EXPECT_EQ(*f.ask(first, true), "ok");
    EXPECT_EQ(*f.ask(second, true), "ok");
    EXPECT_EQ(f.closedLid->calls, (std::vector<std::string>{"enable", "heartbeat"}));
    EXPECT_TRUE(f.flagged(first));
    EXPECT_TRUE(f.flagged(second));
    EXPECT_TRUE(f.model->engine().desiredState().closedLid);
    // The enable carried the settings' policy.
    ASSERT_EQ(f.closedLid->policies.size(), 1u);
    EXPECT_EQ(f.closedLid->policies[0], (ClosedLidPolicy{20, 480 * 60.0, false, false}));
    EXPECT_TRUE(f.savedHolds().holds.front().wantsClosedLid());

    EXPECT_EQ(*f.ask(first, false), "ok");
    EXPECT_EQ(f.count("disable"), 0);
    EXPECT_TRUE(f.closedLid->hasLease());
    EXPECT_EQ(*f.ask(second, false), "ok");
    EXPECT_EQ(f.count("disable"), 1);
    EXPECT_FALSE(f.model->engine().desiredState().closedLid);
    EXPECT_FALSE(f.closedLid->hasLease());
}

// A change's failure reaches its caller with its kind: the feature's own refusals, the
// controller's failure passed on as the controller gave it, and a request superseded meanwhile.
TEST(ClosedLidFeature, EachFailureOfAChangeNamesItsKind) {
    using Kind = ClosedLidFailure::Kind;
    struct Case {
        const char* name;
        // Asks for the change whose failure is checked, and returns its outcome.
        std::function<std::shared_ptr<std::optional<std::optional<ClosedLidFailure>>>(LidFixture&)> ask;
        ClosedLidFailure expected;
    };
    const Case cases[] = {
        {"the hold is gone", [](LidFixture& f) { return f.askForFailure(UUID::random(), true); },
         {Kind::failed, "That hold has ended or doesn't exist."}},
        {"another change under way",
         [](LidFixture& f) {
             f.closedLid->holdAnswers = true;
             (void)f.askForFailure(f.startHold(), true);
             return f.askForFailure(f.startHold(), true);
         },
         {Kind::failed, "Closed-lid is already changing. Wait for it to finish."}},
        {"the battery warning not reviewed",
         [](LidFixture& f) {
             f.power.onBattery = true;
             f.power.batteryPercent = 80;
             return f.askForFailure(f.startHold(), true);
         },
         {Kind::failed, "Enable closed-lid from the menu once to review the battery warning."}},
        {"the controller's failure",
         [](LidFixture& f) {
             EXPECT_EQ(*f.ask(f.startHold(), true), "ok");
             f.closedLid->heartbeatFailure = ClosedLidFailure::failed("The closed-lid service did not answer.");
             return f.askForFailure(f.startHold(), true);
         },
         {Kind::failed, "The closed-lid service did not answer."}},
        {"superseded by a turn-off",
         [](LidFixture& f) {
             const UUID id = f.startHold();
             f.closedLid->holdAnswers = true;
             auto outcome = f.askForFailure(id, true);
             (void)f.askForFailure(id, false);
             f.closedLid->release();
             f.executor.runPending();
             f.closedLid->release();
             f.executor.runPending();
             return outcome;
         },
         {Kind::cancelled, "The operation was cancelled."}},
    };
    for (const auto& c : cases) {
        LidFixture f;
        const auto outcome = c.ask(f);
        f.closedLid->holdAnswers = false;
        f.closedLid->release();
        f.executor.runPending();
        ASSERT_TRUE(outcome->has_value()) << c.name;
        EXPECT_EQ(**outcome, std::optional<ClosedLidFailure>(c.expected)) << c.name;
    }
}

TEST(ClosedLidFeature, ATurnOffOrPolicyChangeDuringAnEnableCancelsItAndReleasesTheLease) {
    struct Case {
        const char* name;
        // What interrupts the enable; a turn-off gives its own outcome, which waits for the reset.
        std::function<std::shared_ptr<std::optional<std::string>>(LidFixture&, UUID)> interrupt;
    };
    const Case cases[] = {
        {"turn-off", [](LidFixture& f, UUID id) { return f.ask(id, false); }},
        {"policy change",
         [](LidFixture& f, UUID) {
             AppSettings changed = f.model->settings();
             changed.closedLidBatteryFloor = 50;
             f.model->settingsChanges().applySettings(changed);
             f.executor.runPending();
             return std::shared_ptr<std::optional<std::string>>();
         }},
        {"the hold ends",
         [](LidFixture& f, UUID id) {
             f.model->holds().stop(id);
             f.executor.runPending();
             return std::shared_ptr<std::optional<std::string>>();
         }},
    };
    for (const auto& c : cases) {
        LidFixture f;
        const UUID id = f.startHold();
        f.closedLid->holdAnswers = true;
        const auto outcome = f.ask(id, true);
        EXPECT_FALSE(outcome->has_value()) << c.name;
        EXPECT_TRUE(f.closedLid->pendingEnable()) << c.name;
        const auto turnOff = c.interrupt(f, id);
        // The reset turns closed lid off while the enable is still out.
        EXPECT_EQ(f.count("disable"), 1) << c.name;
        f.closedLid->holdAnswers = false;
        f.closedLid->release();
        f.executor.runPending();
        EXPECT_EQ(*outcome, cancelled) << c.name;
        if (turnOff) {
            EXPECT_EQ(*turnOff, "ok") << c.name;
        }
        EXPECT_FALSE(f.flagged(id)) << c.name;
        EXPECT_FALSE(f.closedLid->hasLease()) << c.name;
        // A new request is accepted afterwards.
        if (!f.model->engine().holds().empty()) {
            EXPECT_EQ(*f.ask(id, true), "ok") << c.name;
            EXPECT_TRUE(f.flagged(id)) << c.name;
        }
    }
}

TEST(ClosedLidFeature, RefusalsBeforeTheController) {
    LidFixture f;
    const UUID id = f.startHold();
    EXPECT_EQ(*f.ask(UUID::random(), true), "That hold has ended or doesn't exist.");
    f.closedLid->isBusy = true;
    EXPECT_EQ(*f.ask(id, true), "Closed-lid is already changing. Wait for it to finish.");
    f.closedLid->isBusy = false;
    f.closedLidPermission->isBusy = true;
    EXPECT_EQ(*f.ask(id, true), "Oculant is finishing a closed-lid permission change.");
    f.closedLidPermission->isBusy = false;
    EXPECT_TRUE(f.closedLid->calls.empty());
}

TEST(ClosedLidFeature, TheBatteryWarningIsAcceptedOnceOnBattery) {
    const std::string review = "Enable closed-lid from the menu once to review the battery warning.";
    struct Case {
        const char* name;
        bool onBattery;
        bool accepted;
        bool allowPrompt;
        std::optional<bool> answer; // the prompt's answer; none: no prompt is installed
        std::string outcome;
        int prompts;
        bool savedAccepted;
    };
    const Case cases[] = {
        {"on mains", false, false, true, true, "ok", 0, false},
        {"accepted before", true, true, true, false, "ok", 0, true},
        {"no prompt allowed", true, false, false, true, review, 0, false},
        {"no prompt installed", true, false, true, std::nullopt, review, 0, false},
        {"declined", true, false, true, false, review, 1, false},
        {"accepted now", true, false, true, true, "ok", 1, true},
    };
    for (const auto& c : cases) {
        LidFixture f;
        f.power.onBattery = c.onBattery;
        f.power.batteryPercent = 80;
        if (c.accepted) {
            AppSettings settings = f.model->settings();
            settings.closedLidBatteryWarningAccepted = true;
            f.model->settingsChanges().applySettings(settings);
        }
        int prompts = 0;
        if (c.answer)
            f.asking->closedLidOnBattery = [&, answer = *c.answer](std::function<void(bool)> reply) {
                ++prompts;
                f.executor.post([reply, answer] { reply(answer); });
            };
        const UUID id = f.startHold();
        EXPECT_EQ(*f.ask(id, true, c.allowPrompt), c.outcome) << c.name;
        EXPECT_EQ(prompts, c.prompts) << c.name;
        EXPECT_EQ(f.count("enable"), c.outcome == "ok" ? 1 : 0) << c.name;
        EXPECT_EQ(f.model->settings().closedLidBatteryWarningAccepted, c.savedAccepted) << c.name;
        EXPECT_EQ(SettingsFile(f.state.path()).load().settings.closedLidBatteryWarningAccepted, c.savedAccepted)
            << c.name;
    }
}

// The question is answered later, through the shell's alert: meanwhile a second request is
// refused, and the answer's request starts over, so a hold gone meanwhile is not turned on.
TEST(ClosedLidFeature, TheBatteryQuestionAnswersLaterAndItsRequestStartsOver) {
    LidFixture f;
    f.power.onBattery = true;
    f.power.batteryPercent = 80;
    std::vector<std::function<void(bool)>> open;
    f.asking->closedLidOnBattery = [&](std::function<void(bool)> reply) { open.push_back(std::move(reply)); };
    const UUID first = f.startHold();
    const UUID second = f.startHold();

    const auto asked = f.ask(first, true, true);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_FALSE(asked->has_value()) << "nothing answers while the alert is open";
    EXPECT_EQ(*f.ask(second, true, true), "Closed-lid is already changing. Wait for it to finish.");
    EXPECT_EQ(open.size(), 1u) << "one question at a time";

    open[0](true);
    f.executor.runPending();
    EXPECT_EQ(*asked, "ok");
    EXPECT_TRUE(f.flagged(first));
    EXPECT_TRUE(f.model->settings().closedLidBatteryWarningAccepted);

    // Accepted once, later requests do not ask.
    EXPECT_EQ(*f.ask(second, true, true), "ok");
    EXPECT_EQ(open.size(), 1u);

    // A hold stopped while the question is open is not turned on when it is accepted.
    LidFixture g;
    g.power.onBattery = true;
    g.power.batteryPercent = 80;
    std::function<void(bool)> later;
    g.asking->closedLidOnBattery = [&](std::function<void(bool)> reply) { later = std::move(reply); };
    const UUID gone = g.startHold();
    const auto outcome = g.ask(gone, true, true);
    ASSERT_TRUE(later);
    g.model->holds().stop(gone);
    later(true);
    g.executor.runPending();
    ASSERT_TRUE(outcome->has_value());
    EXPECT_NE(**outcome, "ok");
    EXPECT_EQ(g.count("enable"), 0);
}

TEST(ClosedLidFeature, AnEndReportedByTheControllerClearsEveryFlag) {
    for (const bool warningSound : {false, true}) {
        LidFixture f;
        AppSettings settings = f.model->settings();
        settings.closedLidWarningSound = warningSound;
        f.model->settingsChanges().applySettings(settings);
        const UUID id = f.startHold();
        ASSERT_EQ(*f.ask(id, true), "ok");

        f.closedLid->leaseHeld = false;
        f.closedLid->onEnded("Closed-lid stopped for Low Power Mode.");
        EXPECT_FALSE(f.flagged(id));
        EXPECT_FALSE(f.savedHolds().holds.front().wantsClosedLid());
        EXPECT_EQ(f.model->message(), "Closed-lid stopped for Low Power Mode.");
        ASSERT_EQ(f.feedback->closedLidEnds.size(), 1u);
        // With the warning sound on, the alert sound replaces the feedback's own.
        EXPECT_EQ(f.feedback->closedLidEnds[0].second, !warningSound);
        const auto& calls = f.feedback->calls;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "playAlert"), warningSound ? 1 : 0);

        // After shutdown it changes nothing.
        f.model->lifecycle().shutdown();
        f.closedLid->onEnded("Closed-lid ended. Enable it again to continue.");
        EXPECT_EQ(f.feedback->closedLidEnds.size(), 1u);
    }
}

TEST(ClosedLidFeature, ControlRequestsTurnClosedLidOnAndBackInLine) {
    LidFixture f;
    ControlRequest on;
    on.action = ControlAction::start;
    on.duration = 3600;
    on.closedLid = true;
    const auto started = f.control(*f.model, on);
    ASSERT_TRUE(started.ok);
    ASSERT_TRUE(started.id.has_value());
    EXPECT_TRUE(f.flagged(*started.id));
    ASSERT_TRUE(started.snapshot.has_value());
    EXPECT_TRUE(started.snapshot->holds.front().wantsClosedLid());

    // The service still reports sleep off when the hold is released: the release turns it off.
    HelperState state;
    state.phase = HelperPhase::on;
    state.readback = {true, true};
    f.closedLid->helper = state;
    ControlRequest off;
    off.action = ControlAction::release;
    off.id = started.id;
    const auto released = f.control(*f.model, off);
    EXPECT_TRUE(released.ok);
    EXPECT_EQ(f.count("disable"), 1);
    EXPECT_FALSE(f.closedLid->hasLease());

    // A failing end fails the release, which still ends the hold.
    const auto again = f.control(*f.model, on);
    ASSERT_TRUE(again.ok);
    f.closedLid->disableFailure = ClosedLidFailure::failed("macOS hasn't confirmed closed-lid is off.");
    ControlRequest stopAll;
    stopAll.action = ControlAction::stopAll;
    const auto stopped = f.control(*f.model, stopAll);
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.code, "helperFailure");
    EXPECT_EQ(stopped.message, "macOS hasn't confirmed closed-lid is off.");
    EXPECT_TRUE(f.model->engine().holds().empty());
}

TEST(ClosedLidFeature, SleepNowEndsEveryHoldAndAsksTheController) {
    LidFixture f;
    const UUID id = f.startHold();
    ASSERT_EQ(*f.ask(id, true), "ok");
    f.model->closedLid().sleepNow();
    f.executor.runPending();
    EXPECT_TRUE(f.model->engine().holds().empty());
    EXPECT_EQ(f.count("sleepNow"), 1);
    ASSERT_FALSE(f.model->history().sessions().records().empty());
    EXPECT_EQ(f.model->history().sessions().records().back().endReason, HoldEndReason::sleep);

    // A failing reset is reported and the system is not asked to sleep.
    LidFixture g;
    const UUID other = g.startHold();
    ASSERT_EQ(*g.ask(other, true), "ok");
    g.closedLid->disableFailure = ClosedLidFailure::failed("The power command failed.");
    g.closedLid->holdAnswers = true;
    g.model->holds().stop(other);
    g.executor.runPending();
    g.model->closedLid().sleepNow();
    g.closedLid->holdAnswers = false;
    g.closedLid->release();
    g.executor.runPending();
    EXPECT_EQ(g.count("sleepNow"), 0);
    EXPECT_EQ(g.model->message(), "The power command failed.");
}

// Each answer carries the token of its operation: an answer to a question already answered is
// dropped, and the answer of an enable a turn-off voided reaches only its own caller, as
// cancelled, and leaves the newer request in flight alone.
TEST(ClosedLidFeature, AnAnswerForAnOperationNoLongerCurrentLeavesTheCurrentOneAlone) {
    const std::string review = "Enable closed-lid from the menu once to review the battery warning.";
    struct Case {
        const char* name;
        // Runs the case; every outcome is recorded in the order the callers hear them.
        std::function<void(LidFixture&, std::vector<std::string>&)> run;
        std::vector<std::string> outcomes;
    };
    const auto record = [](std::vector<std::string>& outcomes) {
        return [&outcomes](std::optional<ClosedLidFailure> failure) {
            outcomes.push_back(failure ? failure->text : "ok");
        };
    };
    // On battery with the warning not yet accepted: the question waits for `replies`.
    const auto askingOnBattery = [](LidFixture& f, std::vector<std::function<void(bool)>>& replies) {
        f.power.onBattery = true;
        f.power.batteryPercent = 80;
        f.asking->closedLidOnBattery = [&replies](std::function<void(bool)> reply) {
            replies.push_back(std::move(reply));
        };
    };
    const Case cases[] = {
        {"asking about battery: the question answered again",
         [&](LidFixture& f, std::vector<std::string>& outcomes) {
             std::vector<std::function<void(bool)>> replies;
             askingOnBattery(f, replies);
             const UUID id = f.startHold();
             f.model->closedLid().set({.hold = id, .origin = ChangeOrigin::user}, record(outcomes));
             ASSERT_EQ(replies.size(), 1u);
             replies[0](true);
             f.executor.runPending();
             replies[0](false);
             replies[0](true);
             f.executor.runPending();
             EXPECT_EQ(f.count("enable"), 1);
             EXPECT_TRUE(f.flagged(id));
         },
         {"ok"}},
        {"the arming's question answered again",
         [&](LidFixture& f, std::vector<std::string>& outcomes) {
             std::vector<std::function<void(bool)>> replies;
             askingOnBattery(f, replies);
             f.model->closedLid().confirmBatteryWarning(true, record(outcomes));
             ASSERT_EQ(replies.size(), 1u);
             replies[0](false);
             replies[0](true);
             f.executor.runPending();
             EXPECT_FALSE(f.model->settings().closedLidBatteryWarningAccepted);
             // The question is closed: the next one is asked.
             f.model->closedLid().confirmBatteryWarning(true, record(outcomes));
             EXPECT_EQ(replies.size(), 2u);
         },
         {review}},
        {"enabling: a voided renewal answers while a newer one is out",
         [&](LidFixture& f, std::vector<std::string>& outcomes) {
             // Another hold keeps the lease, so each enable is a renewal.
             ASSERT_EQ(*f.ask(f.startHold(), true), "ok");
             const UUID id = f.startHold();
             f.closedLid->holdAnswers = true;
             f.model->closedLid().set({.hold = id}, record(outcomes));
             EXPECT_EQ(*f.ask(id, false), "ok");
             f.model->closedLid().set({.hold = id}, record(outcomes));
             ASSERT_EQ(f.closedLid->held.size(), 2u);
             auto voided = std::move(f.closedLid->held[0]);
             auto newer = std::move(f.closedLid->held[1]);
             f.closedLid->held.clear();
             voided();
             f.executor.runPending();
             EXPECT_EQ(outcomes, std::vector<std::string>{cancelled});
             EXPECT_TRUE(f.model->closedLid().changing()) << "the newer request is still in flight";
             EXPECT_FALSE(f.flagged(id));
             newer();
             f.executor.runPending();
             EXPECT_TRUE(f.flagged(id));
             EXPECT_FALSE(f.model->closedLid().changing());
         },
         {cancelled, "ok"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LidFixture f;
        std::vector<std::string> outcomes;
        c.run(f, outcomes);
        EXPECT_EQ(outcomes, c.outcomes);
    }
}

namespace {

// The sleep setting in memory; restoring it can be held back, as a slow power command is.
class SlowRestorePower final : public ClosedLidPowerControlling {
public:
    FakeClosedLidPower setting;

    void holdRestores() {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    void releaseRestores() {
        {
            std::lock_guard lock(m_mutex);
            m_hold = false;
        }
        m_condition.notify_all();
    }
    bool restoreWaiting() {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

    ClosedLidReadback setSleepDisabled(bool disabled, std::stop_token stop) override {
        if (!disabled) {
            std::unique_lock lock(m_mutex);
            m_waiting = m_hold;
            m_condition.wait(lock, [this] { return !m_hold; });
            m_waiting = false;
        }
        return setting.setSleepDisabled(disabled, stop);
    }
    ClosedLidReadback readback() override { return setting.readback(); }
    void sleep(std::stop_token stop) override { setting.sleep(stop); }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_hold = false;
    bool m_waiting = false;
};

// The model over the real controller and the in-process service: the safety readings and the
// service's clock are the test's, and the service's loop ticks only when the test lets it. The
// controller's keep-alive timer runs on the virtual clock, which moves only when the test says.
struct ServiceFixture : ModelFixture {
    std::shared_ptr<SlowRestorePower> power = std::make_shared<SlowRestorePower>();
    std::mutex mutex;
    std::condition_variable_any changed;
    ClosedLidEnvironment readings = test::onMainsPower();
    double serviceSeconds = 0;
    int ticksAllowed = 0;
    ClosedLidController* controller = nullptr;
    std::shared_ptr<AppModel> model;

    ServiceFixture() {
        adjustServices = [this](AppServices& services) {
            LocalClosedLidTransport::Options options;
            options.power = power;
            options.environment = [this] {
                std::lock_guard lock(mutex);
                return readings;
            };
            options.clock = [this] {
                std::lock_guard lock(mutex);
                return serviceSeconds;
            };
            options.sleep = [this](double, std::stop_token stop) {
                std::unique_lock lock(mutex);
                if (!changed.wait(lock, stop, [this] { return ticksAllowed > 0; }))
                    return false;
                --ticksAllowed;
                return true;
            };
            auto made = std::make_unique<ClosedLidController>(
                executor, std::make_unique<LocalClosedLidTransport>(executor, std::move(options)),
                [] { return std::string(LocalClosedLidTransport::buildIdentity); });
            controller = made.get();
            services.closedLid = std::move(made);
        };
        model = make();
        model->begin();
        executor.runPending();
    }
    ~ServiceFixture() {
        power->releaseRestores();
        model.reset();
    }

    // Lets the service's loop run one more tick.
    void tick() {
        {
            std::lock_guard lock(mutex);
            ++ticksAllowed;
        }
        changed.notify_all();
    }
    void setReadings(const std::function<void(ClosedLidEnvironment&)>& change) {
        std::lock_guard lock(mutex);
        change(readings);
    }
    void setServiceSeconds(double seconds) {
        std::lock_guard lock(mutex);
        serviceSeconds = seconds;
    }

    // A hold with closed lid on, confirmed by the service.
    UUID holdWithClosedLid() {
        model->holds().start(3600, false);
        const UUID id = model->engine().holds().back().id;
        std::optional<std::string> outcome;
        model->closedLid().set({.hold = id}, [&](std::optional<ClosedLidFailure> failure) {
            outcome = failure ? failure->text : "ok";
        });
        executor.runPendingUntil([&] { return outcome.has_value(); });
        EXPECT_EQ(outcome, "ok");
        return id;
    }

    ControlResponse status() {
        ControlRequest request;
        request.action = ControlAction::status;
        return control(*model, request);
    }

    std::optional<Hold> hold(UUID id) const {
        for (const auto& hold : model->engine().holds())
            if (hold.id == id)
                return hold;
        return std::nullopt;
    }
};

} // namespace

// A safety stop found by the service's own tick is told to the controller at once: `status` no
// longer says closed lid is armed once sleep is back on, without waiting for the controller's
// next keep-alive request five seconds later.
TEST(ClosedLidFeature, AThermalStopShowsInStatusAsSoonAsTheServiceRestoredSleep) {
    ServiceFixture f;
    const UUID id = f.holdWithClosedLid();
    const auto armed = f.status();
    ASSERT_TRUE(armed.helper.has_value());
    EXPECT_TRUE(armed.helper->enabled);
    EXPECT_EQ(f.power->readback(), (ClosedLidReadback{true, true}));

    f.setReadings([](ClosedLidEnvironment& readings) { readings.thermal = ClosedLidThermal::critical; });
    f.tick();
    // No virtual time passes: the controller's keep-alive request is not what tells it.
    ASSERT_TRUE(f.executor.runPendingUntil([&] { return !f.controller->hasLease(); }, 10))
        << "the controller did not hear of the stop";
    EXPECT_EQ(f.power->readback(), (ClosedLidReadback{false, false}));

    const std::string thermal = "Closed-lid stopped because the Mac is too hot. Enable it again after it cools.";
    const auto stopped = f.status();
    ASSERT_TRUE(stopped.ok);
    ASSERT_TRUE(stopped.helper.has_value());
    EXPECT_FALSE(stopped.helper->enabled);
    EXPECT_EQ(stopped.helper->phase, HelperPhase::off);
    EXPECT_EQ(stopped.helper->stopReason, ClosedLidStopReason::thermal);
    EXPECT_EQ(stopped.message, thermal);
    ASSERT_TRUE(f.hold(id).has_value());
    EXPECT_FALSE(f.hold(id)->wantsClosedLid());
    EXPECT_EQ(f.model->message(), thermal);
}

// A hang long enough for the watchdog to restore sleep: when the application runs again, its
// keep-alive request may find the service still turning sleep back on ("disabling") and the lease
// gone. The service's settled state follows once the restore is over, so `status` shows the real
// phase and why closed lid stopped, for as long as the hold runs on without it.
TEST(ClosedLidFeature, ALeaseLostWhileTheServiceRestoresSleepShowsTheSettledStateAndWhy) {
    ServiceFixture f;
    const UUID id = f.holdWithClosedLid();

    // The watchdog turned sleep back on while the application did not answer, and the lease ran
    // out meanwhile.
    f.power->setting.setSetting({false, false});
    f.setServiceSeconds(200);
    f.power->holdRestores();
    f.tick();
    ASSERT_TRUE(waitFor([&] { return f.power->restoreWaiting(); }, 10));
    // The keep-alive request comes in the middle of the service's restore.
    f.executor.advance(ClosedLidController::keepAliveInterval);
    ASSERT_TRUE(f.executor.runPendingUntil([&] { return !f.controller->hasLease(); }, 10));
    ASSERT_TRUE(f.controller->state().has_value());
    EXPECT_EQ(f.controller->state()->phase, HelperPhase::disabling);

    const std::string unresponsive =
        "Closed-lid stopped because the app stopped responding. Enable it again to continue.";
    EXPECT_EQ(f.model->message(), unresponsive);
    f.power->releaseRestores();
    ASSERT_TRUE(f.executor.runPendingUntil(
        [&] { return f.controller->state() && f.controller->state()->phase == HelperPhase::off; }, 10))
        << "the state stayed " << rawValue(f.controller->state()->phase);

    const auto status = f.status();
    ASSERT_TRUE(status.ok);
    ASSERT_TRUE(status.helper.has_value());
    EXPECT_EQ(status.helper->phase, HelperPhase::off);
    EXPECT_TRUE(status.helper->ready);
    EXPECT_FALSE(status.helper->enabled);
    EXPECT_EQ(status.helper->stopReason, ClosedLidStopReason::leaseExpired);
    EXPECT_EQ(status.message, unresponsive);
    ASSERT_TRUE(f.hold(id).has_value());
    EXPECT_FALSE(f.hold(id)->wantsClosedLid());

    // Once the hold ends, nothing runs without its closed lid and `status` says nothing of it.
    f.model->holds().stop(id);
    f.executor.runPending();
    EXPECT_FALSE(f.status().message.has_value());
}

// The application was killed while closed lid was on: the hold it saved runs on without closed
// lid after the restart, and both `status` and the menu's attention say so, until closed lid
// is on again.
TEST(ClosedLidFeature, ARestartAfterClosedLidWasLostSaysSoUntilItIsOnAgain) {
    ModelFixture f;
    Hold saved = f.savedHold(HoldSource::cli, 3600);
    saved.closedLid = true;
    Hold plain = f.savedHold(HoldSource::cli, 3600, "Other");
    StateStore(f.state.path()).save(EngineSnapshot{{saved, plain}, false});

    auto model = f.make();
    model->begin();
    f.executor.runPending();
    ASSERT_EQ(model->engine().holds().size(), 2u);
    EXPECT_FALSE(model->engine().holds().front().wantsClosedLid());
    // The service's state is read once, so that `status` shows it.
    EXPECT_EQ(std::count(f.closedLid->calls.begin(), f.closedLid->calls.end(), "refresh"), 1);

    const std::string lost = "Closed-lid stopped because the app disconnected. Enable it again to continue.";
    ControlRequest request;
    request.action = ControlAction::status;
    EXPECT_EQ(f.control(*model, request).message, lost);
    EXPECT_EQ(model->status().attention(), lost);

    std::optional<std::string> outcome;
    model->closedLid().set({.hold = saved.id}, [&](std::optional<ClosedLidFailure> failure) {
        outcome = failure ? failure->text : "ok";
    });
    f.executor.runPending();
    ASSERT_EQ(outcome, "ok");
    EXPECT_FALSE(f.control(*model, request).message.has_value());

    // Without a hold that asked for closed lid nothing is said, and the service is not asked.
    ModelFixture g;
    StateStore(g.state.path()).save(EngineSnapshot{{plain}, false});
    auto other = g.make();
    other->begin();
    g.executor.runPending();
    EXPECT_FALSE(g.control(*other, request).message.has_value());
    EXPECT_TRUE(g.closedLid->calls.empty());
}

// The status line for sleep still off because of Oculant: from the service's state and the
// crash recovery, with the ways out that apply; nothing for sleep that reads on or that another
// program turned off.
TEST(ClosedLidFeature, SleepStillOffIsToldWithItsWayOut) {
    using Kind = ClosedLidSessionGuard::Recovery::Kind;
    using Recovery = ClosedLidSessionGuard::Recovery;
    const std::string denied = "Closed-lid permission isn't available. Set it up again to continue.";
    const std::string failedCommand = "The power-setting operation failed (1).";
    const std::string foreign = "Another app has turned off sleep. Oculant left it alone because it didn't start it.";
    const std::string stillOff = "Sleep is still off: Oculant couldn't restore normal sleep. ";
    struct Case {
        const char* name;
        std::optional<HelperPhase> phase; // none: no state yet
        ClosedLidReadback readback;
        std::optional<std::string> message;
        Recovery recovery;
        ClosedLidPermissionState permission;
        std::optional<std::string> expected;
        std::optional<ClosedLidStopReason> stopReason = std::nullopt;
    };
    const ClosedLidReadback off{true, true};
    const ClosedLidReadback on{false, false};
    const auto ready = ClosedLidPermissionState::ready;
    const auto missing = ClosedLidPermissionState::notInstalled;
    const std::vector<Case> cases{
        {"restore failing", HelperPhase::failed, off, failedCommand, {}, ready,
         stillOff + failedCommand + " Oculant keeps trying."},
        {"retry under way", HelperPhase::disabling, off, failedCommand, {}, ready,
         stillOff + failedCommand + " Oculant keeps trying."},
        {"restore refused for the permission", HelperPhase::failed, off, denied, {}, ready,
         stillOff + denied + " Oculant keeps trying, or run oculant lid-permission install."},
        {"start-up restore failed", HelperPhase::failed, off, denied, Recovery::failed(denied), missing,
         stillOff + denied +
             " Oculant keeps trying, or run oculant lid-permission install, or choose Restore normal sleep on the "
             "Closed Lid page."},
        {"start-up restore failed, no state yet", std::nullopt, off, std::nullopt, Recovery::failed(failedCommand),
         ready, stillOff + failedCommand + " Oculant keeps trying, or choose Restore normal sleep on the Closed Lid page."},
        {"sleep reads on again", HelperPhase::failed, on, denied, Recovery::failed(denied), missing, std::nullopt},
        {"another program's setting", HelperPhase::failed, off, foreign, {Kind::foreignSleepDisabled, {}}, ready,
         std::nullopt},
        {"an ordinary turning off", HelperPhase::disabling, off, std::nullopt, {}, ready, std::nullopt},
        {"closed lid on", HelperPhase::on, off, std::nullopt, {}, ready, std::nullopt},
        // Closed lid has stopped while sleep reads off: said, whatever the service's phase says.
        {"closed lid stopped, sleep still off", HelperPhase::off, ClosedLidReadback{true, false}, std::nullopt, {},
         ready, stillOff + description(ClosedLidStopReason::stateFolderUnusable) + " Oculant keeps trying.",
         ClosedLidStopReason::stateFolderUnusable},
        {"closed lid stopped, sleep on again", HelperPhase::off, on, std::nullopt, {}, ready, std::nullopt,
         ClosedLidStopReason::stateFolderUnusable},
        {"an ordinary turning off under way", HelperPhase::disabling, off, std::nullopt, {}, ready, std::nullopt,
         ClosedLidStopReason::disabled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LidFixture f;
        if (c.phase) {
            HelperState state;
            state.phase = *c.phase;
            state.readback = c.readback;
            state.message = c.message;
            state.stopReason = c.stopReason;
            f.closedLid->helper = state;
        }
        f.closedLidPermission->recoveryState = c.recovery;
        f.closedLidPermission->permission = c.permission;
        EXPECT_EQ(f.model->closedLid().sleepRestore(), c.expected);
    }
}

// The start-up restore of an earlier run failed, then sleep read normal (turned back on by hand):
// that failure is over for good, and `status` does not bring it back once a new lease has turned
// sleep off again.
TEST(ClosedLidFeature, ANormalSleepReadingEndsAFailedStartUpRestoreForGood) {
    const std::string denied = "Closed-lid permission isn't available. Set it up again to continue.";
    LidFixture f;
    f.closedLidPermission->recoveryState = ClosedLidSessionGuard::Recovery::failed(denied);
    const auto observe = [&](HelperPhase phase, ClosedLidReadback readback, std::optional<std::string> message) {
        HelperState state;
        state.phase = phase;
        state.readback = readback;
        state.message = std::move(message);
        state.enabled = phase == HelperPhase::on;
        f.closedLid->helper = state;
        f.closedLid->onChange();
    };
    ControlRequest request;
    request.action = ControlAction::status;

    observe(HelperPhase::failed, {true, true}, denied);
    EXPECT_TRUE(f.model->closedLid().sleepRestore().has_value());
    observe(HelperPhase::off, {false, false}, std::nullopt);
    EXPECT_FALSE(f.model->closedLid().sleepRestore().has_value());
    observe(HelperPhase::on, {true, true}, std::nullopt);
    EXPECT_EQ(f.model->closedLid().sleepRestore(), std::nullopt);
    EXPECT_FALSE(f.control(*f.model, request).sleepRestore.has_value());
}

// Turning closed lid off fails once: the status line (the banner, the menu and the status item's
// mark) says why until the service's retry has turned sleep back on, and then nothing of it.
TEST(ClosedLidFeature, AFailedTurningOffLeavesTheStatusLineOnceClosedLidIsOff) {
    const std::string failed = "The power-setting operation failed (1).";
    ServiceFixture f;
    const UUID id = f.holdWithClosedLid();
    f.power->setting.failNext(ClosedLidPowerError::commandFailed(1));
    f.model->holds().stop(id);
    ASSERT_TRUE(f.executor.runPendingUntil([&] { return f.model->message() == failed; }, 10));
    EXPECT_EQ(f.model->status().attention(), failed);
    EXPECT_EQ(f.power->readback(), (ClosedLidReadback{true, true}));

    // The service's retry turns sleep back on.
    f.tick();
    ASSERT_TRUE(f.executor.runPendingUntil(
        [&] {
            const auto& state = f.controller->state();
            return state && state->phase == HelperPhase::off && state->readback.confirmedDisabled();
        },
        10));
    EXPECT_EQ(f.power->readback(), (ClosedLidReadback{false, false}));
    EXPECT_EQ(f.model->message(), std::nullopt);
    EXPECT_EQ(f.model->status().attention(), std::nullopt);
    // The Closed Lid page's permission row no longer tells the failure beside the confirmed setting.
    const ClosedLidContent content = ClosedLidContent::make(*f.model);
    ASSERT_TRUE(content.power.has_value());
    EXPECT_EQ(content.power->setting, "Off, confirmed");
    EXPECT_NE(content.status.detail, failed);
}

// The application ends while closed lid is being turned on for a hold: after the restart that
// hold runs on without closed lid and `status` says why, as after a crash with closed lid on, once.
// An enable given up before the end leaves nothing to tell.
TEST(ClosedLidFeature, ARestartAfterACrashDuringAnEnableSaysClosedLidWasLost) {
    const std::string lost = "Closed-lid stopped because the app disconnected. Enable it again to continue.";
    ControlRequest request;
    request.action = ControlAction::status;
    struct Case {
        const char* name;
        bool givenUp;
        std::optional<std::string> expected;
    };
    for (const Case& c : {Case{"the enable still runs", false, lost}, Case{"the enable was given up", true, {}}}) {
        SCOPED_TRACE(c.name);
        LidFixture f;
        const UUID id = f.startHold();
        f.closedLid->holdAnswers = true;
        (void)f.ask(id, true);
        if (c.givenUp)
            (void)f.ask(id, false);

        // A new run reads what this one left, as after a kill.
        auto restarted = f.make();
        restarted->begin();
        f.executor.runPending();
        ASSERT_EQ(restarted->engine().holds().size(), 1u);
        EXPECT_EQ(restarted->engine().holds().front().id, id);
        EXPECT_FALSE(restarted->engine().holds().front().wantsClosedLid());
        EXPECT_EQ(f.control(*restarted, request).message, c.expected);

        auto next = f.make();
        next->begin();
        f.executor.runPending();
        EXPECT_FALSE(f.control(*next, request).message.has_value());
    }
}

// A turning on that failed from the menu is told while the hold runs on without closed lid; once
// nothing is awake it no longer applies, and neither the status line nor the Closed Lid page's
// permission row keeps it (closed lid reads off, confirmed).
TEST(ClosedLidFeature, AFailedTurningOnLeavesTheStatusLineOnceNothingIsAwake) {
    const std::string failed = "The power-setting operation failed (1).";
    ServiceFixture f;
    f.model->holds().start(3600, false);
    f.model->holds().start(600, false);
    const UUID id = f.model->engine().holds().front().id;
    f.power->setting.failNext(ClosedLidPowerError::commandFailed(1));
    changeClosedLidForUser(f.model, id, true);
    ASSERT_TRUE(f.executor.runPendingUntil([&] { return f.model->message() == failed; }, 10));
    EXPECT_EQ(f.model->status().attention(), failed);
    EXPECT_TRUE(f.model->status().attentionNeedsUser());
    EXPECT_EQ(ClosedLidContent::make(*f.model).status.detail, failed);

    // One hold ending leaves another awake: the failure still stands.
    ControlRequest release;
    release.action = ControlAction::release;
    release.id = f.model->engine().holds().back().id;
    ASSERT_TRUE(f.control(*f.model, release).ok);
    f.executor.runPending();
    ASSERT_EQ(f.model->engine().holds().size(), 1u);
    EXPECT_EQ(f.model->status().attention(), failed);

    // `oculant off`.
    ControlRequest off;
    off.action = ControlAction::stopAll;
    ASSERT_TRUE(f.control(*f.model, off).ok);
    f.executor.runPending();
    EXPECT_EQ(f.model->message(), std::nullopt);
    EXPECT_EQ(f.model->status().attention(), std::nullopt);
    const ClosedLidContent content = ClosedLidContent::make(*f.model);
    ASSERT_TRUE(content.power.has_value());
    EXPECT_EQ(content.power->setting, "Off, confirmed");
    EXPECT_NE(content.status.detail, failed);
}
