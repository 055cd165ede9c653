/*
 * Drives FeedbackController over fake notification and sound services on a manual clock and
 * executor. The tests check which hold starts, ends and extensions it reports as sounds and
 * notices, how it builds and cuts notice bodies, when reminders fall, and how it handles
 * permission requests, failures and late answers. Each update passes the settings, the history
 * events since the last update, the current holds and an uptime. The controller posts service work
 * to the executor, so the tests run the executor or let the fakes answer before they look.
 * Settings changes, invalidate and stop make earlier work stale or end all activity, and issues
 * stay until a later success clears them.
 */
#include "OculantServices/Feedback/FeedbackController.h"

#include "support/FakeFeedbackAdapters.h"
#include "support/ManualExecutor.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

using Kind = FeedbackNotice::Kind;

// Each hold gets a random id, so holds with equal labels stay distinct in known().
Hold makeHold(const std::string& label, HoldSource source = HoldSource::manual) {
    Hold hold;
    hold.id = UUID::random();
    hold.label = label;
    hold.source = source;
    return hold;
}

// Every event is dated 0; the controller's timing comes from the uptime passed to update instead.
HoldHistoryEvent started(const Hold& hold) { return HoldHistoryEvent(hold, Date{0}); }
HoldHistoryEvent ended(const Hold& hold, HoldEndReason reason = HoldEndReason::stopped) {
    return HoldHistoryEvent(hold, Date{0}, reason);
}
// An extension event carries no end reason.
HoldHistoryEvent extended(const Hold& hold) { return HoldHistoryEvent(hold, Date{0}, std::nullopt, HoldEventKind::extended); }

FeedbackSettings noticesOn() {
    FeedbackSettings settings;
    settings.notifications = true;
    return settings;
}

// Turns on the start, end and extend sounds on top of the given settings.
FeedbackSettings allSoundsOn(FeedbackSettings settings = {}) {
    settings.startSound = settings.endSound = settings.extendSound = true;
    return settings;
}

// A controller over fakes on virtual time, past its first (baseline) update with no holds.
struct Feedback {
    ManualClock clock;
    ManualExecutor executor{clock};
    // Raw views of the fakes, which the controller owns; they stay valid only while controller
    // lives.
    FakeFeedbackService* service = nullptr;
    FakeFeedbackSounds* sounds = nullptr;
    std::unique_ptr<FeedbackController> controller;
    // Counts onChange calls made after construction.
    int changes = 0;

    explicit Feedback(const FeedbackSettings& settings = noticesOn()) {
        auto fakeService = std::make_unique<FakeFeedbackService>(executor);
        auto fakeSounds = std::make_unique<FakeFeedbackSounds>();
        service = fakeService.get();
        sounds = fakeSounds.get();
        controller = std::make_unique<FeedbackController>(executor, std::move(fakeService), std::move(fakeSounds));
        controller->onChange = [this] { ++changes; };
        // The baseline update with no holds sets the starting state, so later starts are judged as
        // new.
        update(settings, {}, {}, true);
        // Taking on the settings stopped the (silent) sound: start from clean records.
        sounds->calls.clear();
        changes = 0;
    }

    // One update at the clock's uptime, then every answer that it brings.
    void update(const FeedbackSettings& settings, const std::vector<HoldHistoryEvent>& events,
                const std::vector<Hold>& holds, bool baseline = false) {
        controller->update(settings, events, holds, clock.uptime(), baseline);
        // Running pending work after each update lets posted sends and permission checks finish
        // before the test looks.
        executor.runPending();
    }
    // Shows each notice as "kind | title | body", so whole notices compare as strings.
    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (const auto& notice : service->shown())
            texts.push_back(std::string(rawValue(notice.kind)) + " | " + notice.title + " | " + notice.body);
        return texts;
    }
};

} // namespace

TEST(FeedbackController, AdoptsTheHoldsOfTheFirstUpdateAndOfEveryBaselineSilently) {
    FeedbackSettings settings = allSoundsOn(noticesOn());
    settings.reminderMinutes = 5;
    ManualClock clock;
    ManualExecutor executor(clock);
    auto service = std::make_unique<FakeFeedbackService>(executor);
    auto sounds = std::make_unique<FakeFeedbackSounds>();
    FakeFeedbackService& serviceSeen = *service;
    FakeFeedbackSounds& soundsSeen = *sounds;
    FeedbackController controller(executor, std::move(service), std::move(sounds));

    const Hold first = makeHold("First");
    const Hold second = makeHold("Second");
    // A first update that is not a baseline still adopts its two holds without sound or notice.
    controller.update(settings, {started(first), started(second)}, {first, second}, 100, false);
    executor.runPending();
    EXPECT_TRUE(serviceSeen.calls.empty());
    EXPECT_TRUE(soundsSeen.played.empty());
    EXPECT_EQ(controller.known().size(), 2u);
    // The reminder falls 5 minutes (300 seconds) after the update's uptime of 100, so at 400.
    EXPECT_EQ(controller.nextReminder(), 400.0) << "the reminder is scheduled at once";

    // Before the model has begun, starts and ends are adopted however many there are.
    const Hold third = makeHold("Third");
    // In a baseline update, known becomes exactly the holds passed (second and third) and nothing
    // is reported.
    controller.update(settings, {ended(first), started(third)}, {second, third}, 101, true);
    executor.runPending();
    EXPECT_TRUE(serviceSeen.calls.empty());
    EXPECT_TRUE(soundsSeen.played.empty());
    ASSERT_EQ(controller.known().size(), 2u);
    EXPECT_EQ(controller.known().at(third.id), third);

    controller.stop();
    // stop forgets every known hold.
    EXPECT_TRUE(controller.known().empty());
    controller.update(settings, {started(first)}, {first}, 102, false);
    EXPECT_TRUE(controller.known().empty()) << "no updates once stopped";
}

TEST(FeedbackController, KnowsExactlyTheHoldsOfTheLastUpdate) {
    ManualClock clock;
    ManualExecutor executor(clock);
    FeedbackController controller(executor, std::make_unique<FakeFeedbackService>(executor),
                                  std::make_unique<FakeFeedbackSounds>());
    const FeedbackSettings settings;
    const Hold a = makeHold("A");
    const Hold b = makeHold("B");
    const Hold c = makeHold("C");
    Hold longerB = b;
    longerB.expiry = Date::fromUnix(1'800'000'000);
    auto knownHolds = [&controller] {
        std::vector<Hold> holds;
        for (const auto& [id, hold] : controller.known())
            holds.push_back(hold);
        // known() is keyed by id, so both sides are sorted by id before comparing.
        std::ranges::sort(holds, {}, [](const Hold& hold) { return hold.id; });
        return holds;
    };
    auto sorted = [](std::vector<Hold> holds) {
        std::ranges::sort(holds, {}, [](const Hold& hold) { return hold.id; });
        return holds;
    };
    controller.update(settings, {}, {a}, 1, false);
    struct Step {
        std::vector<HoldHistoryEvent> events;
        std::vector<Hold> holds;
    };
    // known follows the holds argument, not the events: a changed hold replaces its old value, and
    // reordered holds with no event change nothing.
    const std::vector<Step> steps = {
        {{started(b), started(c)}, {a, b, c}},
        {{extended(longerB)}, {a, longerB, c}}, // a hold changed
        {{ended(a)}, {longerB, c}},
        {{}, {c, longerB}}, // the same holds in another order, no event
        {{ended(c), started(a)}, {a, longerB}},
        {{ended(a), ended(longerB)}, {}},
        {{started(c)}, {c}},
    };
    for (std::size_t index = 0; index < steps.size(); ++index) {
        SCOPED_TRACE(index);
        controller.update(settings, steps[index].events, steps[index].holds, 2.0 + static_cast<double>(index),
                          false);
        EXPECT_EQ(knownHolds(), sorted(steps[index].holds));
    }
}

TEST(FeedbackController, ChoosesStartsEndsAndExtendsBySourceAndSwitches) {
    struct Case {
        const char* what;
        HoldSource source;
        std::function<void(FeedbackSettings&)> change;
        std::optional<HoldEndReason> endReason; // for the end report
        bool start, end, extend;
    };
    const auto none = [](FeedbackSettings&) {};
    // The columns are the settings change, the reason given for the end, and whether a start, end
    // and extension are reported. Command-line, lease and runner holds report only guard ends,
    // under guardStops. With includeAutomation on, url, appleScript and shortcut holds count like
    // manual ones, and a helperFailure end is still reported with sessionEnds off. Trigger holds
    // follow their own switches and ignore the session ones, and whether an extension is reported
    // depends on the source, not on the start switch.
    const Case cases[] = {
        {"manual", HoldSource::manual, none, HoldEndReason::stopped, true, true, true},
        {"manual, session starts off", HoldSource::manual, [](auto& s) { s.sessionStarts = false; },
         HoldEndReason::stopped, false, true, true},
        {"manual, session ends off", HoldSource::manual, [](auto& s) { s.sessionEnds = false; },
         HoldEndReason::expired, true, false, true},
        {"command line", HoldSource::cli, none, HoldEndReason::stopped, false, false, false},
        {"command line, battery guard", HoldSource::cli, none, HoldEndReason::lowBattery, false, true, false},
        {"command line, Low Power Mode guard", HoldSource::lease, none, HoldEndReason::lowPowerMode, false, true,
         false},
        {"command line, helper failure", HoldSource::runner, none, HoldEndReason::helperFailure, false, true, false},
        {"command line, guard stops off", HoldSource::cli, [](auto& s) { s.guardStops = false; },
         HoldEndReason::lowBattery, false, false, false},
        {"automation included", HoldSource::url, [](auto& s) { s.includeAutomation = true; },
         HoldEndReason::stopped, true, true, true},
        {"automation included, session ends off", HoldSource::appleScript,
         [](auto& s) {
             s.includeAutomation = true;
             s.sessionEnds = false;
         },
         HoldEndReason::stopped, true, false, true},
        {"automation included, session ends off, guard", HoldSource::shortcut,
         [](auto& s) {
             s.includeAutomation = true;
             s.sessionEnds = false;
         },
         HoldEndReason::helperFailure, true, true, true},
        {"trigger", HoldSource::trigger, [](auto& s) { s.sessionStarts = s.sessionEnds = false; },
         HoldEndReason::conditionEnded, true, true, true},
        {"trigger, trigger ends off", HoldSource::trigger, [](auto& s) { s.triggerEnds = false; },
         HoldEndReason::conditionEnded, true, false, true},
        {"trigger, trigger starts off", HoldSource::trigger, [](auto& s) { s.triggerStarts = false; },
         HoldEndReason::conditionEnded, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FeedbackSettings settings = allSoundsOn(noticesOn());
        c.change(settings);
        Feedback feedback(settings);
        const Hold hold = makeHold("Build", c.source);
        const Hold other = makeHold("Other", HoldSource::trigger); // keeps a hold alive at the end

        // Starting the other hold first and then clearing the records keeps its start out of the
        // counts; because it outlives the hold, the end isn't the last one and adds no stop.
        feedback.update(settings, {started(other)}, {other});
        feedback.sounds->calls.clear();
        feedback.service->calls.clear();
        feedback.update(settings, {started(hold)}, {other, hold});
        feedback.update(settings, {extended(hold)}, {other, hold});
        feedback.update(settings, {ended(hold, *c.endReason)}, {other});

        // Expected sounds follow the order of the updates: start, extension, end.
        std::vector<std::string> expectedSounds;
        if (c.start)
            expectedSounds.push_back("play awake");
        if (c.extend)
            expectedSounds.push_back("play extended");
        if (c.end)
            expectedSounds.push_back("play rest");
        EXPECT_EQ(feedback.sounds->calls, expectedSounds);
        EXPECT_EQ(feedback.service->count("send started"), c.start ? 1u : 0u);
        EXPECT_EQ(feedback.service->count("send ended"), c.end ? 1u : 0u);
    }
}

TEST(FeedbackController, IgnoresAHoldThatCameAndWentBetweenUpdates) {
    const FeedbackSettings settings = allSoundsOn(noticesOn());
    Feedback feedback(settings);
    const Hold brief = makeHold("Brief");
    // A hold whose start, extension and end all fall between updates, and which is absent from the
    // holds, produces nothing.
    feedback.update(settings, {started(brief), extended(brief), ended(brief)}, {});
    EXPECT_TRUE(feedback.sounds->played.empty());
    EXPECT_TRUE(feedback.service->sent.empty());
}

// However many events one update brings, each is judged against the holds of that update: a
// hold that came and went in between is passed over among many as among few.
TEST(FeedbackController, JudgesManyEventsOfOneUpdateAsItJudgesFew) {
    const FeedbackSettings settings = noticesOn();
    for (const int count : {3, 12}) {
        SCOPED_TRACE(count);
        Feedback feedback(settings);
        std::vector<Hold> holds;
        std::vector<HoldHistoryEvent> starts;
        for (int n = 0; n < count; ++n) {
            holds.push_back(makeHold("Hold " + std::to_string(n)));
            starts.push_back(started(holds.back()));
        }
        const Hold brief = makeHold("Brief");
        starts.push_back(started(brief));
        starts.push_back(ended(brief));
        feedback.update(settings, starts, holds);
        // Bodies list four labels and then count the rest: with 12 starts the body shows Hold 0 to
        // 3 and "And 8 more."; with 3 starts all three are listed. The brief hold is left out
        // either way.
        const std::string more = count > 4 ? "\nAnd " + std::to_string(count - 4) + " more." : "";
        const std::string listed = count > 4 ? "Hold 0\nHold 1\nHold 2\nHold 3" : "Hold 0\nHold 1\nHold 2";
        EXPECT_EQ(feedback.shownTexts(), std::vector<std::string>{"started | Keeping awake | " + listed + more});
        // The brief hold is not kept: known matches the holds passed.
        EXPECT_EQ(feedback.controller->known().size(), holds.size());

        std::vector<HoldHistoryEvent> ends;
        for (const auto& hold : holds)
            ends.push_back(ended(hold));
        const Hold kept = holds.back();
        holds.pop_back(); // every hold ends but the last, which the update still holds
        ends.pop_back();
        // Ending every hold but one is not the last end, so the started notice stays and an ended
        // notice joins it.
        feedback.update(settings, ends, {kept});
        EXPECT_EQ(feedback.controller->known().size(), 1u);
        EXPECT_EQ(feedback.controller->known().count(kept.id), 1u);
        ASSERT_EQ(feedback.shownTexts().size(), 2u);
        // The first 36 characters: the ended kind and title, then the first label and the start of
        // its reason, "Stopped".
        EXPECT_EQ(feedback.shownTexts()[1].substr(0, 36), "ended | Awake hold ended | Hold 0: S");
    }
}

TEST(FeedbackController, ShowsOneNoticePerKindAndWithdrawsAllWhenTheLastHoldEnds) {
    const FeedbackSettings settings = allSoundsOn(noticesOn());
    Feedback feedback(settings);
    const Hold first = makeHold("First");
    const Hold second = makeHold("Second");
    const Hold third = makeHold("Third");

    feedback.update(settings, {started(first), started(second)}, {first, second});
    EXPECT_EQ(feedback.shownTexts(), std::vector<std::string>{"started | Keeping awake | First\nSecond"});
    // Only the newest started notice is shown, and it lists just the newly started hold.
    feedback.update(settings, {started(third)}, {first, second, third});
    EXPECT_EQ(feedback.shownTexts(), std::vector<std::string>{"started | Keeping awake | Third"})
        << "a newer notice of a kind replaces the older";
    feedback.update(settings, {ended(first, HoldEndReason::expired)}, {second, third});
    EXPECT_EQ(feedback.shownTexts(), (std::vector<std::string>{"started | Keeping awake | Third",
                                                               "ended | Awake hold ended | First: Timer ended"}));

    // The last hold ends: everything earlier goes and the sound stops, then the end is told.
    feedback.sounds->calls.clear();
    // Ending the last holds withdraws every notice and stops the sound; the end sound and the
    // ended notice follow.
    feedback.update(settings, {ended(second), ended(third)}, {});
    EXPECT_EQ(feedback.shownTexts(), std::vector<std::string>{"ended | Awake hold ended | Second: Stopped\nThird: Stopped"});
    EXPECT_EQ(feedback.sounds->calls, (std::vector<std::string>{"stop", "play rest"}));
    // No posting work is left pending.
    EXPECT_EQ(feedback.controller->postingTasks(), 0u);
}

TEST(FeedbackController, BodiesListFourHoldsThenCountTheRestWithinAThousandCharacters) {
    std::vector<HoldHistoryEvent> five;
    for (const char* label : {"One", "Two", "Three", "Four", "Five"})
        five.push_back(started(makeHold(label)));
    // Five starts show four labels and count one; an ended event counts too, so six events leave
    // two counted.
    EXPECT_EQ(FeedbackController::description(five), "One\nTwo\nThree\nFour\nAnd 1 more.");
    five.push_back(ended(makeHold("Six")));
    EXPECT_EQ(FeedbackController::description(five), "One\nTwo\nThree\nFour\nAnd 2 more.");

    // 1,200 characters of two bytes each are cut to their first 1,000.
    std::string label;
    for (int i = 0; i < 1200; ++i)
        label += "\u00E9";
    // 1,200 two-byte characters are cut to 1,000 characters, or 2,000 bytes, so the cut counts
    // characters and splits none.
    const std::string body = FeedbackController::description({started(makeHold(label))});
    EXPECT_EQ(body.size(), 2000u);
    // Singular and plural forms of the reminder body.
    EXPECT_EQ(FeedbackController::reminderBody(1), "1 active reason. Open Oculant to review or stop them.");
    EXPECT_EQ(FeedbackController::reminderBody(2), "2 active reasons. Open Oculant to review or stop them.");
}

// A label's line breaks, tabs and direction characters show inertly in a notice, as in menus,
// pages and `status`: each hold stays one line of the body and keeps its own order.
TEST(FeedbackController, NoticeBodiesShowLabelsInertly) {
    Feedback feedback;
    const Hold twoLines = makeHold("Build\nDeploy\tnow");
    const Hold reversed = makeHold("\u202E(20m left)\u2066x\u2069\u2028y\u0085z\u200F");
    feedback.update(noticesOn(), {started(twoLines), started(reversed)}, {twoLines, reversed});
    ASSERT_EQ(feedback.service->shown().size(), 1u);
    // A newline and a tab become their visible control pictures U+240A and U+2409, and the
    // direction, line-separator and next-line characters become U+FFFD, so each label stays one
    // line and can't reorder the text.
    EXPECT_EQ(feedback.service->shown().back().body,
              "Build\u240ADeploy\u2409now\n\uFFFD(20m left)\uFFFDx\uFFFD\uFFFDy\uFFFDz\uFFFD");

    feedback.update(noticesOn(), {ended(twoLines)}, {reversed});
    // An ended body is the label, a colon and the title of the end reason.
    EXPECT_EQ(feedback.service->shown().back().body, "Build\u240ADeploy\u2409now: " + std::string(title(HoldEndReason::stopped)));
}

TEST(FeedbackController, RemindsEveryIntervalFromTheFirstHoldUntilTheLastGoes) {
    FeedbackSettings settings = noticesOn();
    settings.reminderMinutes = 15;
    Feedback feedback(settings);
    const Hold first = makeHold("First");
    const Hold second = makeHold("Second");
    const auto tickAt = [&](double uptime) {
        feedback.controller->tick(uptime);
        feedback.executor.runPending();
        return feedback.service->count("send reminder");
    };

    feedback.update(settings, {started(first)}, {first});
    const double start = feedback.clock.uptime();
    // 15 minutes is 900 seconds, counted from the first hold's start.
    EXPECT_EQ(feedback.controller->nextReminder(), start + 900);
    feedback.update(settings, {started(second)}, {first, second});
    EXPECT_EQ(feedback.controller->nextReminder(), start + 900) << "a second hold does not move it";
    EXPECT_EQ(tickAt(start + 899), 0u);
    EXPECT_EQ(tickAt(start + 900), 1u);
    EXPECT_EQ(feedback.service->shown().back().title, "Still keeping awake");
    EXPECT_EQ(feedback.service->shown().back().body, "2 active reasons. Open Oculant to review or stop them.");
    // A late tick moves the schedule; the missed one is not repeated.
    EXPECT_EQ(tickAt(start + 2500), 2u);
    // After the late tick at 2500, the next reminder falls at 2500 + 900 = 3400.
    EXPECT_EQ(feedback.controller->nextReminder(), start + 3400);
    EXPECT_EQ(tickAt(start + 3399), 2u);

    feedback.update(settings, {ended(first), ended(second)}, {});
    // With no hold left, no reminder is scheduled and later ticks send none.
    EXPECT_FALSE(feedback.controller->nextReminder());
    EXPECT_EQ(tickAt(start + 10'000), 2u);

    // No reminder with notices off, nor with invalid settings (the defaults are in force).
    FeedbackSettings silent = settings;
    silent.notifications = false;
    FeedbackSettings invalid = settings;
    invalid.reminderMinutes = 5000;
    // Neither notices off nor a reminder of 5000 minutes schedules a reminder.
    for (const FeedbackSettings& other : {silent, invalid}) {
        feedback.update(other, {started(first)}, {first});
        EXPECT_FALSE(feedback.controller->nextReminder());
        feedback.update(other, {ended(first)}, {});
    }
    // The last settings given were invalid, so the controller holds the defaults instead.
    EXPECT_EQ(feedback.controller->settings(), FeedbackSettings{});
}

TEST(FeedbackController, ChangedSettingsWithdrawEverythingAndStopTheSound) {
    const FeedbackSettings settings = allSoundsOn(noticesOn());
    Feedback feedback(settings);
    const Hold hold = makeHold("Build");
    feedback.update(settings, {started(hold)}, {hold});
    ASSERT_EQ(feedback.service->shown().size(), 1u);
    // generation is bumped when the settings change.
    const auto generation = feedback.controller->generation();

    FeedbackSettings changed = settings;
    changed.extendSound = false;
    feedback.sounds->calls.clear();
    // Changing one sound switch, with no event and no hold change, withdraws the shown notice and
    // stops the sound.
    feedback.update(changed, {}, {hold});
    EXPECT_TRUE(feedback.service->shown().empty());
    EXPECT_EQ(feedback.sounds->calls, std::vector<std::string>{"stop"});
    EXPECT_EQ(feedback.controller->generation(), generation + 1);
    feedback.update(changed, {}, {hold});
    EXPECT_EQ(feedback.controller->generation(), generation + 1) << "the same settings again change nothing";
}

TEST(FeedbackController, WithNoticesOffPlaysSoundsButNeitherPostsNorAsks) {
    const FeedbackSettings settings = allSoundsOn();
    Feedback feedback(settings);
    const Hold hold = makeHold("Build");
    feedback.update(settings, {started(hold)}, {hold});
    feedback.update(settings, {ended(hold)}, {});
    feedback.controller->sendTestNotice();
    feedback.executor.runPending();
    // Sounds play, with a stop when the last hold ends, but the service gets no call at all, not
    // even a permission check, so permission stays unknown.
    EXPECT_EQ(feedback.sounds->calls, (std::vector<std::string>{"play awake", "stop", "play rest"}));
    EXPECT_TRUE(feedback.service->calls.empty());
    EXPECT_EQ(feedback.controller->permission(), FeedbackAuthorization::unknown);
}

TEST(FeedbackController, ReportsNotAllowedAndFailingSendsAndClearsThemOnSuccess) {
    Feedback feedback;
    feedback.service->authorizationAnswer = FeedbackAuthorization::denied;
    feedback.controller->sendTestNotice();
    feedback.executor.runPending();
    // When the permission check says denied, the test notice is dropped rather than queued for
    // later.
    EXPECT_EQ(feedback.service->calls, std::vector<std::string>{"authorization"}) << "dropped, not queued";
    EXPECT_EQ(feedback.controller->permission(), FeedbackAuthorization::denied);
    EXPECT_EQ(feedback.controller->notificationIssue(),
              "Notifications aren't allowed. Enable them in Settings when you're ready.");
    EXPECT_EQ(feedback.controller->postingTasks(), 0u);

    feedback.service->authorizationAnswer = FeedbackAuthorization::allowed;
    // A send failure becomes the notification issue, taking the failure's text.
    feedback.service->sendFailure = inputFailure(FeedbackService::openInstalledAppText);
    feedback.controller->sendTestNotice();
    feedback.executor.runPending();
    EXPECT_EQ(feedback.controller->notificationIssue(), "Open the installed Oculant app to use notifications.");
    EXPECT_EQ(feedback.controller->postingTasks(), 0u);

    feedback.service->sendFailure = nullptr;
    feedback.controller->sendTestNotice();
    feedback.executor.runPending();
    // A successful send clears the issue.
    EXPECT_FALSE(feedback.controller->notificationIssue());
    EXPECT_EQ(feedback.shownTexts(), std::vector<std::string>{"reminder | Oculant | Notifications are ready."});
    // onChange fired across the permission and issue changes above, at least three times.
    EXPECT_GE(feedback.changes, 3);
}

TEST(FeedbackController, AnswersThatComeAfterTheyWereOvertakenAreDropped) {
    Feedback feedback;
    // The fake holds its answers until answerAll or answerNext releases them.
    feedback.service->answerLate = true;

    // A newer notice of the kind while the older waits for the permission.
    feedback.controller->sendTestNotice();
    feedback.executor.runPending();
    feedback.controller->sendTestNotice();
    feedback.executor.runPending();
    // Answers are released in turn, and the second request overtook the first, so only one send of
    // the reminder kind takes place.
    feedback.service->answerAll();
    feedback.service->answerAll();
    EXPECT_EQ(feedback.service->count("send reminder"), 1u);
    EXPECT_EQ(feedback.service->shown().size(), 1u);

    // Invalidated while the send is under way: the notice comes down as soon as it is up.
    feedback.controller->sendTestNotice();
    feedback.executor.runPending();
    feedback.service->answerNext(); // the permission
    ASSERT_EQ(feedback.service->waitingAnswers(), 1u);
    // invalidate falls between the permission answer and the send's answer.
    feedback.controller->invalidate();
    feedback.service->answerNext(); // the send
    // The notice that arrives after invalidation is withdrawn at once.
    EXPECT_TRUE(feedback.service->shown().empty());
    EXPECT_EQ(feedback.controller->postingTasks(), 0u);

    // A failure of an overtaken send is no issue.
    feedback.service->sendFailure = inputFailure("The bus went away.");
    feedback.controller->sendTestNotice();
    feedback.executor.runPending();
    feedback.service->answerNext();
    feedback.controller->invalidate();
    feedback.service->answerNext();
    // The failure of the overtaken send leaves no issue.
    EXPECT_FALSE(feedback.controller->notificationIssue());
}

TEST(FeedbackController, AtQuitNothingIsPlayedOrPostedAndEverythingIsWithdrawn) {
    const FeedbackSettings settings = allSoundsOn(noticesOn());
    Feedback feedback(settings);
    const Hold hold = makeHold("Build");
    feedback.update(settings, {started(hold)}, {hold});
    ASSERT_EQ(feedback.service->shown().size(), 1u);
    feedback.service->answerLate = true;
    feedback.controller->sendTestNotice();
    feedback.executor.runPending();

    feedback.sounds->calls.clear();
    // After stop, nothing below plays, posts or asks.
    feedback.controller->stop();
    // The model ends the holds after stopping the controller.
    feedback.update(settings, {ended(hold, HoldEndReason::quit)}, {});
    feedback.controller->tick(1e9);
    feedback.controller->closedLidEnded("Closed-lid mode stopped.", true);
    feedback.controller->preview(FeedbackSound::awake());
    feedback.controller->sendTestNotice();
    feedback.executor.runPending();
    feedback.service->answerAll();
    feedback.executor.runPending();

    // The only sound call is the stop that stop() made; the quit end, tick, closed-lid report and
    // preview play nothing.
    EXPECT_EQ(feedback.sounds->calls, std::vector<std::string>{"stop"});
    EXPECT_TRUE(feedback.service->shown().empty());
    EXPECT_EQ(feedback.service->count("send ended"), 0u);
    EXPECT_EQ(feedback.service->count("send reminder"), 0u);
    bool answered = true;
    feedback.controller->requestPermission([&](bool allowed) { answered = allowed; });
    // A permission request after stop answers false at once.
    EXPECT_FALSE(answered);
}

TEST(FeedbackController, ReleasingTheControllerWithdrawsItsNotices) {
    // The service outlives the controller here, so that what the release does stays visible.
    struct Forwarding final : FeedbackService {
        // Forwards each call to the outer service, so the fake and its shown notices outlive the
        // controller.
        explicit Forwarding(FeedbackService& to) : target(to) {}
        void authorization(AuthorizationCompletion done) override { target.authorization(std::move(done)); }
        void requestAuthorization(RequestCompletion done) override { target.requestAuthorization(std::move(done)); }
        void send(const FeedbackNotice& notice, SendCompletion done) override { target.send(notice, std::move(done)); }
        void cancel(const std::vector<UUID>& ids) override { target.cancel(ids); }
        FeedbackService& target;
    };
    ManualClock clock;
    ManualExecutor executor(clock);
    FakeFeedbackService service(executor);
    auto controller = std::make_unique<FeedbackController>(executor, std::make_unique<Forwarding>(service),
                                                           std::make_unique<FakeFeedbackSounds>());
    controller->update(noticesOn(), {}, {}, 0, true);
    controller->sendTestNotice();
    executor.runPending();
    ASSERT_EQ(service.shown().size(), 1u);
    // Destroying the controller withdraws the notice it showed.
    controller.reset();
    EXPECT_TRUE(service.shown().empty());
}

TEST(FeedbackController, AsksForPermissionOneRequestAtATime) {
    Feedback feedback;
    feedback.service->answerLate = true;
    std::vector<bool> answers;
    const auto record = [&](bool allowed) { answers.push_back(allowed); };

    feedback.controller->requestPermission(record);
    EXPECT_TRUE(feedback.controller->requestingPermission());
    feedback.controller->requestPermission(record);
    EXPECT_EQ(answers, std::vector<bool>{false}) << "a second request is refused at once";
    EXPECT_EQ(feedback.service->count("requestAuthorization"), 1u);
    feedback.service->answerAll();
    // The first request is answered true once the fake answers.
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
    EXPECT_FALSE(feedback.controller->requestingPermission());
    EXPECT_EQ(feedback.controller->permission(), FeedbackAuthorization::allowed);

    const struct {
        const char* what;
        FeedbackAuthorization answer;
        std::exception_ptr failure;
        bool invalidated;
        std::optional<std::string> issue;
    } cases[] = {
        {"denied", FeedbackAuthorization::denied, nullptr, false,
         "Notifications aren't allowed. You can change this in macOS Settings."},
        {"unavailable", FeedbackAuthorization::unavailable, nullptr, false,
         "Notifications aren't allowed. You can change this in macOS Settings."},
        {"failed", FeedbackAuthorization::allowed, inputFailure("No server."), false, "No server."},
        {"overtaken", FeedbackAuthorization::allowed, nullptr, true, std::nullopt},
        {"failed, overtaken", FeedbackAuthorization::allowed, inputFailure("No server."), true, std::nullopt},
    };
    // Every case answers false. A denied or unavailable answer, or a failure, leaves an issue, but
    // an overtaken request leaves none, failing or not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Feedback each;
        each.service->answerLate = true;
        each.service->requestAnswer = c.answer;
        each.service->requestFailure = c.failure;
        std::optional<bool> answer;
        each.controller->requestPermission([&](bool allowed) { answer = allowed; });
        if (c.invalidated)
            each.controller->invalidate();
        each.service->answerAll();
        EXPECT_EQ(answer, false);
        EXPECT_FALSE(each.controller->requestingPermission());
        EXPECT_EQ(each.controller->notificationIssue(), c.issue);
    }
}

TEST(FeedbackController, RefreshesThePermission) {
    Feedback feedback;
    feedback.service->authorizationAnswer = FeedbackAuthorization::notDetermined;
    bool done = false;
    // refreshPermission reads the current permission, calls back and notifies onChange once.
    feedback.controller->refreshPermission([&] { done = true; });
    feedback.executor.runPending();
    EXPECT_TRUE(done);
    EXPECT_EQ(feedback.controller->permission(), FeedbackAuthorization::notDetermined);
    EXPECT_EQ(feedback.changes, 1);
}

TEST(FeedbackController, ReportsClosedLidStopsUnderGuardStops) {
    const struct {
        const char* what;
        bool guardStops, notifications, playSound;
        std::vector<std::string> sounds;
        std::size_t notices;
    } cases[] = {
        {"guard stops off", false, true, true, {}, 0},
        {"notices off", true, false, true, {"play rest"}, 0},
        {"the model beeps itself", true, true, false, {}, 1},
        {"everything", true, true, true, {"play rest"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FeedbackSettings settings = allSoundsOn();
        settings.guardStops = c.guardStops;
        settings.notifications = c.notifications;
        Feedback feedback(settings);
        // A 1,500-character message; the second argument says whether the controller plays the end
        // sound itself.
        feedback.controller->closedLidEnded(std::string(1500, 'x'), c.playSound);
        feedback.executor.runPending();
        EXPECT_EQ(feedback.sounds->calls, c.sounds);
        // With guardStops off nothing is reported, with notices off the sound still plays, and a
        // false second argument skips only the sound.
        ASSERT_EQ(feedback.service->shown().size(), c.notices);
        if (c.notices) {
            EXPECT_EQ(feedback.service->shown().front().kind, Kind::ended);
            EXPECT_EQ(feedback.service->shown().front().title, "Closed-lid stopped");
            // The body is cut to 1,000 characters.
            EXPECT_EQ(feedback.service->shown().front().body, std::string(1000, 'x'));
        }
    }
}

TEST(FeedbackController, KeepsTheLastSoundProblemUntilASoundPlays) {
    Feedback feedback;
    // A failing sound becomes the sound issue.
    feedback.sounds->failure = inputFailure(FeedbackSoundPlaying::playFailedText);
    feedback.controller->preview(FeedbackSound::rest());
    EXPECT_EQ(feedback.controller->soundIssue(), "The selected sound couldn't be played.");
    feedback.service->authorizationAnswer = FeedbackAuthorization::denied;
    feedback.controller->sendTestNotice();
    feedback.executor.runPending();
    // issue() joins the notification issue and the sound issue, in that order, with a newline.
    EXPECT_EQ(feedback.controller->issue(),
              "Notifications aren't allowed. Enable them in Settings when you're ready.\n"
              "The selected sound couldn't be played.");

    feedback.sounds->failure = nullptr;
    feedback.controller->playAlert();
    // A sound that plays clears the sound issue and the alert is counted, leaving only the
    // notification issue.
    EXPECT_FALSE(feedback.controller->soundIssue());
    EXPECT_EQ(feedback.sounds->alerts, 1u);
    EXPECT_EQ(feedback.controller->issue(), feedback.controller->notificationIssue());
}
