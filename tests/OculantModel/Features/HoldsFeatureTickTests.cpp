#include "OculantControl/Protocol/ControlAction.h"
#include "OculantCore/History/HistoryStore.h"
#include "OculantCore/Power/NativeAssertions.h"
#include "OculantModel/Features/HistoryFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantModel/Menu/ClockWatch.h"
#include "OculantModel/Settings/OverviewContent.h"
#include "OculantModel/StatusText.h"
#include "OculantModel/SystemEvents/ModelSystemEvents.h"
#include "OculantPlatform/PowerManagement/AssertionTable.h"
#include "OculantServices/Feedback/FeedbackController.h"
#include "support/AppModelFixture.h"
#include "support/FakeFeedbackAdapters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace oculant;
using namespace oculant::test;

// The model's tick runs when something is due: a hold's expiry, the 20-second refresh of the
// assertions with its history checkpoint, a reminder, and the next change of what a view on screen
// shows. Every timer in these models is the tick's, so the executor counts its wake-ups.

namespace {

constexpr double twoHours = 2 * 3600;

// The model begun, with nothing on screen.
struct TickFixture : ModelFixture {
    std::shared_ptr<RecordingAssertions> assertions = std::make_shared<RecordingAssertions>();
    std::shared_ptr<AppModel> model;

    void start() {
        model = make(assertions);
        model->begin();
        executor.runPending();
    }
    std::size_t fired() const { return executor.firedTimerCount(); }
    // The latest checkpoint of a running session that history.jsonl and its active file hold.
    Date savedCheckpoint() const {
        const auto saved = HistoryStore(state.path(), 2000, 2'097'152).load(clock.now(), 30);
        Date latest{0};
        for (const auto& record : saved.records())
            latest = std::max(latest, record.lastObservedAt);
        for (const auto& record : saved.active())
            latest = std::max(latest, record.lastObservedAt);
        return latest;
    }
};

// The Overview's texts as the model shows them, and as they read at `at`.
std::vector<std::string> overviewTexts(const AppModel& model) {
    const auto content = OverviewContent::make(model);
    std::vector<std::string> texts{content.rightNow.front().title};
    for (const auto& row : content.reasons)
        texts.push_back(row.detail);
    return texts;
}
std::vector<std::string> overviewTextsAt(const AppModel& model, Date at) {
    std::vector<std::string> texts{statusText(model.engine().holds(), at)};
    for (const Hold& hold : model.engine().holds())
        texts.push_back(std::string(rawValue(hold.source)) + " \u00B7 " +
                        (hold.expiry ? remainingText(*hold.expiry, at) + " left" : "Indefinite"));
    return texts;
}

// Whether the assertion table holds any assertion that has not lapsed.
bool anyAssertion(AssertionTable& table) {
    const auto byProcess = table.copyAssertionsByProcess();
    return byProcess && std::any_of(byProcess->begin(), byProcess->end(),
                                    [](const auto& entry) { return !entry.second.empty(); });
}

// One model whose tick waits for the next change of a text on screen, as the application's, and
// one whose tick runs every second besides, as a tick on a one-second timer does: the same
// settings, clock and requests for both.
struct TickPair {
    struct Side {
        ModelFixture fixture;
        std::shared_ptr<AppModel> model;
        ClockWatch overview;
        ClockWatch statusLine;
        ClockWatch everySecond;
    };
    Side onChange;
    Side perSecond;

    explicit TickPair(const AppSettings& settings) {
        for (Side* side : {&onChange, &perSecond}) {
            side->fixture.saveSettings(settings);
            side->model = side->fixture.make();
            side->model->begin();
            side->fixture.executor.runPending();
            // The Overview and the status item are on screen.
            side->overview.start(side->model, &OverviewContent::changesAt);
            side->statusLine.start(side->model, [](const AppModel& model, Date after) {
                return model.status().statusLineChangesAt(after);
            });
        }
        const Date origin = perSecond.fixture.clock.now();
        perSecond.everySecond.start(perSecond.model, [origin](const AppModel&, Date after) {
            return std::optional<Date>(origin.adding(std::floor(after.since(origin)) + 1));
        });
    }

    template <typename Action> void both(Action&& action) {
        action(onChange);
        action(perSecond);
    }
};

// Every text on screen that follows the clock: the Overview's status line and each hold's time
// left, and the status item's line and countdown.
std::vector<std::string> textsOnScreen(const AppModel& model) {
    const auto overview = OverviewContent::make(model);
    std::vector<std::string> texts{overview.rightNow.front().title};
    for (const auto& row : overview.reasons)
        texts.push_back(row.title + ": " + row.detail);
    texts.push_back(model.status().statusLine());
    texts.push_back(model.status().countdown().value_or("no countdown"));
    return texts;
}

ControlRequest tickTestRequest(ControlAction action, const std::string& label, std::optional<double> seconds) {
    ControlRequest request;
    request.action = action;
    request.label = label;
    request.duration = seconds;
    return request;
}

} // namespace

TEST(HoldsFeatureTick, AHoldWithNothingOnScreenWakesOnlyForTheRefreshAndItsExpiry) {
    TickFixture f;
    f.start();
    EXPECT_EQ(f.executor.scheduledTimerCount(), 0u);
    f.model->holds().start(twoHours, false);
    ASSERT_EQ(f.model->engine().holds().size(), 1u);
    const Date started = f.clock.now();
    const Date expiry = *f.model->engine().holds()[0].expiry;
    EXPECT_EQ(f.executor.scheduledTimerCount(), 1u) << "the tick's timer alone";
    const std::size_t before = f.fired();
    const int synchronized = f.assertions->synchronizations;

    // 1. Nothing wakes before the refresh is due; then the assertions are renewed and the running
    // session checkpointed, every 20 seconds.
    f.executor.advance(19);
    EXPECT_EQ(f.fired(), before);
    EXPECT_EQ(f.model->now(), started) << "no tick has read the clock";
    f.executor.advance(1);
    EXPECT_EQ(f.fired(), before + 1);
    EXPECT_EQ(f.assertions->synchronizations, synchronized + 1);
    EXPECT_EQ(f.savedCheckpoint(), started.adding(20));
    f.executor.advance(20);
    EXPECT_EQ(f.fired(), before + 2);
    EXPECT_EQ(f.assertions->synchronizations, synchronized + 2);
    EXPECT_EQ(f.savedCheckpoint(), started.adding(40));

    // 2. So to the last second of the hold: once every 20 seconds, 359 times.
    f.executor.advance(twoHours - 40 - 1);
    EXPECT_EQ(f.fired(), before + 359);
    EXPECT_EQ(f.assertions->synchronizations, synchronized + 359);
    ASSERT_EQ(f.model->engine().holds().size(), 1u);

    // 3. The 360th refresh falls on the expiry (which the tick takes a millisecond late): the two
    // share one wake-up, which ends the hold.
    f.executor.advance(1 + HoldsFeature::wallClockMargin);
    EXPECT_TRUE(f.model->engine().holds().empty());
    EXPECT_EQ(f.fired(), before + 360);
    ASSERT_EQ(f.model->history().sessions().records().size(), 1u);
    EXPECT_EQ(f.model->history().sessions().records()[0].endReason, HoldEndReason::expired);
    EXPECT_EQ(f.model->history().sessions().records()[0].endedAt, expiry);
    EXPECT_FALSE(f.model->holds().hasTickTimer());
    EXPECT_EQ(f.executor.scheduledTimerCount(), 0u);
    f.executor.advance(600);
    EXPECT_EQ(f.fired(), before + 360) << "nothing wakes without holds";
}

TEST(HoldsFeatureTick, AViewOnScreenWakesTheTickAtEachWholeUnitOfItsCountdown) {
    TickFixture f;
    f.start();
    f.model->holds().start(twoHours, false);
    ASSERT_TRUE(f.startFromCommandLine(*f.model, "Tea", 150.5));

    // What each wake-up of the timer left: the Overview's texts, the synchronisations, the holds.
    struct Seen {
        std::vector<std::string> texts;
        int synchronizations;
        std::size_t holds;
        bool operator==(const Seen&) const = default;
    };
    std::map<std::size_t, Seen> byWakeUp;
    const auto observer = f.model->observe([&](ModelField field) {
        if (field == ModelField::change)
            byWakeUp[f.fired()] = {overviewTexts(*f.model), f.assertions->synchronizations,
                                   f.model->engine().holds().size()};
    });
    ClockWatch watch;
    watch.start(f.model, &OverviewContent::changesAt);
    const std::size_t before = f.fired();

    // 1. Never stale: sampled every quarter of a second, each text reads what the clock says, or
    // said at most the coalescing interval ago (moments less than a second apart share one
    // wake-up; each text changes a second or more after its last change).
    const double lateness = HoldsFeature::coalescing + HoldsFeature::wallClockMargin;
    f.executor.advance(0.1);
    for (int sample = 0; sample < 4 * 200; ++sample) {
        const auto shown = overviewTexts(*f.model);
        const auto now = overviewTextsAt(*f.model, f.clock.now());
        const auto earlier = overviewTextsAt(*f.model, f.clock.now().adding(-lateness));
        ASSERT_EQ(shown.size(), now.size());
        for (std::size_t row = 0; row < shown.size(); ++row)
            ASSERT_TRUE(shown[row] == now[row] || shown[row] == earlier[row])
                << "sample " << sample << ": " << shown[row] << ", now " << now[row];
        f.executor.advance(0.25);
    }
    ASSERT_EQ(f.model->engine().holds().size(), 1u) << "Tea ended";

    // 2. Never idle: every wake-up changed a text, renewed the assertions or ended a hold. In 200
    // seconds: Tea's "2m" and "1m", its last 59 seconds one by one and its end (62, a second or
    // more apart, so each has a wake-up of its own); the two-hour hold's minutes at 1, 61, 121
    // and 181 seconds (4); the refreshes at 20 to 140 seconds and, after the commit of Tea's end,
    // at 170.5 and 190.5 (9). Those less than a second after another share its wake-up.
    std::optional<Seen> previous;
    for (const auto& [wakeUp, seen] : byWakeUp) {
        if (wakeUp > before) {
            ASSERT_TRUE(previous);
            EXPECT_NE(seen, *previous) << "wake-up " << wakeUp - before << " changed nothing";
        }
        previous = seen;
    }
    EXPECT_GE(f.fired() - before, 62u);
    EXPECT_LE(f.fired() - before, 75u);

    // 3. Off screen, the countdowns no longer wake it: ten minutes bring the 30 refreshes only.
    watch.stop();
    const std::size_t offScreen = f.fired();
    f.executor.advance(600);
    EXPECT_EQ(f.fired() - offScreen, 30u);
    f.model->removeObserver(observer);
}

// A hundred holds started a fiftieth of a second apart change their minutes at a hundred moments
// spread over two seconds: they share a few wake-ups a minute, and no text is later than the
// coalescing interval.
TEST(HoldsFeatureTick, MomentsCloseTogetherShareOneWakeUp) {
    TickFixture f;
    f.start();
    for (int index = 0; index < 100; ++index) {
        ASSERT_TRUE(f.startFromCommandLine(*f.model, "Hold " + std::to_string(index), twoHours));
        f.executor.advance(0.02);
    }
    ClockWatch watch;
    watch.start(f.model, &OverviewContent::changesAt);
    const std::size_t before = f.fired();
    const double lateness = HoldsFeature::coalescing + HoldsFeature::wallClockMargin;
    for (int sample = 0; sample < 4 * 600; ++sample) {
        f.executor.advance(0.25);
        const auto shown = overviewTexts(*f.model);
        const auto now = overviewTextsAt(*f.model, f.clock.now());
        const auto earlier = overviewTextsAt(*f.model, f.clock.now().adding(-lateness));
        for (std::size_t row = 0; row < shown.size(); ++row)
            ASSERT_TRUE(shown[row] == now[row] || shown[row] == earlier[row]) << "sample " << sample;
    }
    // Ten minutes: three wake-ups a minute for the minutes (two seconds in windows under one)
    // and the 30 refreshes, not the thousand moments.
    EXPECT_LE(f.fired() - before, 10u * 3 + 30);
}

TEST(HoldsFeatureTick, ALeaseIsRenewedAndEndsOnTime) {
    TickFixture f;
    f.start();
    ControlRequest lease;
    lease.action = ControlAction::lease;
    lease.label = "Agent";
    lease.duration = 90;
    const auto leased = f.control(*f.model, lease);
    ASSERT_TRUE(leased.ok && leased.id) << leased.message.value_or("");
    const Date started = f.clock.now();
    const std::size_t before = f.fired();

    // The refreshes at 20, 40 and 60 seconds; then the holder renews for another 90.
    f.executor.advance(60);
    EXPECT_EQ(f.fired(), before + 3);
    ControlRequest renew;
    renew.action = ControlAction::renew;
    renew.id = leased.id;
    renew.duration = 90;
    ASSERT_TRUE(f.control(*f.model, renew).ok);
    ASSERT_EQ(f.model->engine().holds().size(), 1u);
    EXPECT_EQ(f.model->engine().holds()[0].expiry, started.adding(150));

    // Nothing wakes at the first expiry; the renewal's refreshes come at 80 to 140 seconds, and the
    // lease ends at its new expiry.
    f.executor.advance(89.99);
    EXPECT_EQ(f.fired(), before + 3 + 4);
    ASSERT_EQ(f.model->engine().holds().size(), 1u);
    f.executor.advance(0.02);
    EXPECT_TRUE(f.model->engine().holds().empty());
    EXPECT_EQ(f.fired(), before + 3 + 4 + 1);
    ASSERT_EQ(f.model->history().sessions().records().size(), 1u);
    EXPECT_EQ(f.model->history().sessions().records()[0].endedAt, started.adding(150));
    EXPECT_EQ(f.model->history().sessions().records()[0].endReason, HoldEndReason::expired);
}

TEST(HoldsFeatureTick, AReminderWakesTheTickWhenItIsDue) {
    TickFixture f;
    AppSettings settings;
    settings.feedback.notifications = true;
    settings.feedback.reminderMinutes = 15;
    f.saveSettings(settings);
    AppServices services = f.services(f.assertions);
    auto service = std::make_unique<FakeFeedbackService>(f.executor);
    FakeFeedbackService& notices = *service;
    services.feedback = std::make_unique<FeedbackController>(f.executor, std::move(service),
                                                             std::make_unique<FakeFeedbackSounds>());
    f.model = AppModel::create(std::move(services));
    f.model->begin();
    f.executor.runPending();
    const auto reminders = [&] {
        return std::count(notices.calls.begin(), notices.calls.end(), "send reminder");
    };

    // The first hold sets the reminder 15 minutes on; a second, 7 seconds later, moves the refresh
    // (so that the two are due at different moments) but not the reminder.
    f.model->holds().start(twoHours, false);
    f.executor.advance(7);
    f.model->holds().start(twoHours, false);
    const std::size_t before = f.fired();

    f.executor.advance(900 - 7 - 0.01);
    EXPECT_EQ(reminders(), 0);
    EXPECT_EQ(f.fired(), before + 44) << "the refreshes alone";
    f.executor.advance(0.01);
    EXPECT_EQ(reminders(), 1);
    EXPECT_EQ(f.fired(), before + 45) << "the reminder's own wake-up";
    f.executor.advance(900);
    EXPECT_EQ(reminders(), 2);
}

TEST(HoldsFeatureTick, WakeAndClockChangesTickAtOnceAndSetTheTimerAgain) {
    TickFixture f;
    AssertionTable table(f.sim.path() / "assertions", f.clock);
    f.model = f.make(std::make_shared<NativeAssertions>(table));
    f.model->begin();
    f.executor.runPending();
    const auto events = modelSystemEventCallbacks(f.model);
    f.model->holds().start(3600, false);
    const Date expiry = *f.model->engine().holds()[0].expiry;
    f.executor.advance(5);
    ASSERT_TRUE(anyAssertion(table));

    // 1. Ten minutes asleep: the assertion lapsed on the continuous clock, and no timer ran (the
    // uptime stood still). The wake renews it at once; the next refresh is 20 seconds later.
    f.clock.sleep(600);
    EXPECT_FALSE(anyAssertion(table));
    const std::size_t atWake = f.fired();
    events.didWake();
    EXPECT_TRUE(anyAssertion(table));
    EXPECT_EQ(f.model->now(), f.clock.now());
    f.executor.advance(19.99);
    EXPECT_EQ(f.fired(), atWake);
    f.executor.advance(0.01);
    EXPECT_EQ(f.fired(), atWake + 1);

    // 2. The wall clock is set back ten minutes: the clock notice ticks the model, and the hold
    // still ends when the wall clock reaches its expiry.
    f.clock.setWallClock(f.clock.now().adding(-600));
    f.model->holds().tick();
    const double untilExpiry = expiry.since(f.clock.now());
    f.executor.advance(untilExpiry - 0.01);
    EXPECT_EQ(f.model->engine().holds().size(), 1u);
    f.executor.advance(0.02);
    EXPECT_TRUE(f.model->engine().holds().empty());
}

// The tick runs when a text on screen changes rather than every second; at every second of a
// span the texts on screen are those of a tick every second. The holds start on the whole seconds
// of the one-second tick, so every text changes on them: a hold started between two of its beats
// changes its texts between them too, which a tick every second shows up to a second late and
// this one at once (within the coalescing interval, as the tests above show).
TEST(HoldsFeatureTick, TextsOnScreenAtEverySecondEqualThoseOfATickEverySecond) {
    using A = ControlAction;
    enum class Change { request, setClockBack };
    struct Step {
        int second;
        Change change;
        ControlRequest request = {};
    };
    struct Case {
        const char* name;
        CountdownFormat format;
        CountdownSeconds seconds;
        int span;
        std::vector<Step> steps;
    };
    const auto start = [](int second, const char* label, std::optional<double> seconds) {
        return Step{second, Change::request, tickTestRequest(A::start, label, seconds)};
    };
    const Case cases[] = {
        {"minutes, then seconds, of two holds",
         CountdownFormat::compact,
         CountdownSeconds::automatic,
         200,
         {start(0, "Tea", 150), start(0, "Build", 7200)}},
        {"a clock with seconds, holds started later and one ended early",
         CountdownFormat::clock,
         CountdownSeconds::show,
         100,
         {start(0, "Tea", 75), start(10, "Render", 45), start(12, "Nap", 600),
          Step{40, Change::request, tickTestRequest(A::release, "Nap", std::nullopt)}}},
        {"hidden seconds across an hour", CountdownFormat::compact, CountdownSeconds::hide, 200,
         {start(0, "Long", 3690)}},
        {"the end time, and an indefinite hold", CountdownFormat::endTime, CountdownSeconds::show, 60,
         {start(0, "Short", 20), start(5, "Forever", std::nullopt)}},
        {"the wall clock set back ten minutes", CountdownFormat::compact, CountdownSeconds::automatic, 120,
         {start(0, "Tea", 100), Step{30, Change::setClockBack}}},
    };

    std::pair<std::size_t, std::size_t> wakeUps; // the tick at the next change's, and the per-second one's
    for (const auto& c : cases) {
        AppSettings settings;
        settings.onboardingComplete = true;
        settings.countdown = true;
        settings.countdownFormat = c.format;
        settings.countdownSeconds = c.seconds;
        TickPair pair(settings);
        const std::size_t onChangeBefore = pair.onChange.fixture.executor.firedTimerCount();
        const std::size_t perSecondBefore = pair.perSecond.fixture.executor.firedTimerCount();
        int changes = 0; // how often the texts changed
        std::vector<std::string> shownBefore = textsOnScreen(*pair.onChange.model);
        for (int second = 0; second < c.span; ++second) {
            // 1. What happens on this second, to both.
            for (const Step& step : c.steps) {
                if (step.second != second)
                    continue;
                pair.both([&](TickPair::Side& side) {
                    if (step.change == Change::request) {
                        side.fixture.control(*side.model, step.request);
                    } else {
                        side.fixture.clock.setWallClock(side.fixture.clock.now().adding(-600));
                        side.model->holds().tick();
                    }
                });
            }
            // 2. Half a second on, the texts on screen agree.
            pair.both([](TickPair::Side& side) { side.fixture.executor.advance(0.5); });
            const auto shown = textsOnScreen(*pair.onChange.model);
            ASSERT_EQ(shown, textsOnScreen(*pair.perSecond.model)) << c.name << ", second " << second;
            changes += shown != shownBefore ? 1 : 0;
            shownBefore = shown;
            pair.both([](TickPair::Side& side) { side.fixture.executor.advance(0.5); });
        }
        // The texts moved, and the tick that follows them woke no more often than once a second.
        EXPECT_GT(changes, 2) << c.name;
        const std::size_t onChange = pair.onChange.fixture.executor.firedTimerCount() - onChangeBefore;
        const std::size_t perSecond = pair.perSecond.fixture.executor.firedTimerCount() - perSecondBefore;
        EXPECT_LE(onChange, perSecond) << c.name;
        wakeUps.first += onChange;
        wakeUps.second += perSecond;
    }
    // Only a countdown in seconds changes every second.
    EXPECT_LT(wakeUps.first * 2, wakeUps.second);
}
