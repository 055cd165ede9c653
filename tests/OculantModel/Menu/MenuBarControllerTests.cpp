#include "OculantCore/Time/Calendar.h"
#include "OculantModel/Design/CountdownFormat.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantModel/Menu/MenuBarController.h"

#include "support/AppModelFixture.h"
#include "support/FakeStatusItem.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace oculant;
using namespace oculant::test;

namespace {

// The status item over a model on virtual time, with every built-in frame in the resource
// bundle (the fake decoder reads "16x15" as a blank 16 × 15 bitmap).
struct StatusItemFixture : ModelFixture {
    FakeStatusItemHost host;
    FakeAccessibilitySettings accessibility;
    std::shared_ptr<AppModel> model;
    std::shared_ptr<MenuBarController> controller;

    explicit StatusItemFixture(const AppSettings& settings = {}, bool withFrames = true) {
        if (withFrames)
            for (const Glyph glyph : allGlyphs)
                for (const auto frame : frames(glyph)) {
                    const std::string base =
                        "MenuBar/" + std::string(rawValue(glyph)) + "/" + std::string(rawValue(glyph)) + "-" +
                        std::string(frame);
                    writeFile(resources.path() / (base + ".png"), "16x15");
                    writeFile(resources.path() / (base + "@2x.png"), "32x30");
                }
        saveSettings(settings);
        model = make();
        controller = MenuBarController::create(model, host, accessibility, executor, clock, {});
    }

    void change(const std::function<void(AppSettings&)>& edit) {
        AppSettings settings = model->settings();
        edit(settings);
        model->settingsChanges().setSettings(settings);
    }

    // Runs the timers for `seconds` and collects the frames the item showed.
    std::vector<std::string> framesDuring(double seconds) {
        std::vector<std::string> shown;
        const double end = clock.uptime() + seconds;
        while (clock.uptime() + 1e-9 < end) {
            executor.advance(0.125);
            if (shown.empty() || shown.back() != controller->lastFrame())
                shown.push_back(controller->lastFrame());
        }
        return shown;
    }
};

AppSettings withGlyph(Glyph glyph, Motion motion) {
    AppSettings settings;
    settings.glyph = glyph;
    settings.motion = motion;
    return settings;
}

} // namespace

TEST(MenuBarController, BurstsAtEveryStateChangeAndAtTheMicroMotionPeriod) {
    StatusItemFixture f(withGlyph(Glyph::bugEyes, Motion::lively));
    f.controller->refresh();
    EXPECT_EQ(f.controller->lastFrame(), "builtin:bug-eyesoff");
    EXPECT_FALSE(f.controller->bursting()) << "idle: no timers";
    EXPECT_FALSE(f.controller->hasMicroMotion());

    f.model->holds().start(3600, false);
    f.controller->refresh();
    EXPECT_TRUE(f.controller->bursting());
    EXPECT_TRUE(f.controller->hasMicroMotion());
    // Bug eyes look left at 0.25 s and right at 1 s of the burst, which ends after 2 s.
    EXPECT_EQ(f.framesDuring(2.5), (std::vector<std::string>{"builtin:bug-eyeson0", "builtin:bug-eyeslook-left",
                                                             "builtin:bug-eyeson0", "builtin:bug-eyeslook-right",
                                                             "builtin:bug-eyeson0"}));
    EXPECT_FALSE(f.controller->bursting());
    const std::size_t timers = f.executor.scheduledTimerCount();

    // Plain refreshes (the model's one-second ticks) never restart the animation.
    for (int i = 0; i < 3; ++i) {
        f.clock.advance(0.5);
        f.controller->refresh();
        EXPECT_FALSE(f.controller->bursting());
    }
    EXPECT_EQ(f.executor.scheduledTimerCount(), timers);

    // The micro-motion tick at 5 s starts the next burst.
    f.executor.advance(5 - 2.5 - 1.5 + 0.01);
    EXPECT_TRUE(f.controller->bursting());

    // A change of motion restarts: a new burst at once and the subtle period.
    f.change([](AppSettings& s) { s.motion = Motion::subtle; });
    f.controller->refresh();
    EXPECT_TRUE(f.controller->bursting());
    f.executor.advance(2.2);
    EXPECT_FALSE(f.controller->bursting());
    f.executor.advance(10 - 2.2 - 0.1);
    EXPECT_FALSE(f.controller->bursting()) << "not before the subtle period of 10 s";
    f.executor.advance(0.2);
    EXPECT_TRUE(f.controller->bursting());
}

TEST(MenuBarController, ABurstWakesOnlyWhereItsFrameChanges) {
    // The timers that fire over a burst's two seconds, beyond those of the same holds without
    // motion: one per change of frame.
    auto firedOver = [](Glyph glyph, Motion motion) {
        StatusItemFixture f(withGlyph(glyph, motion));
        f.model->holds().start(3600, false);
        f.controller->refresh();
        const std::size_t before = f.executor.firedTimerCount();
        const std::string first = f.controller->lastFrame();
        const auto frames = f.framesDuring(2.5);
        // The changes of frame from the one shown at the start.
        const std::size_t changes = frames.size() - (frames.front() == first ? 1 : 0);
        return std::pair{f.executor.firedTimerCount() - before, changes};
    };
    struct Case {
        Glyph glyph;
        std::size_t changes;
    };
    const auto [still, stillChanges] = firedOver(Glyph::bugEyes, Motion::off);
    EXPECT_EQ(stillChanges, 0u);
    for (const Case c : {Case{Glyph::bugEyes, 4}, Case{Glyph::can, 3}, Case{Glyph::spiralEyes, 16}}) {
        SCOPED_TRACE(static_cast<int>(c.glyph));
        const auto [fired, changes] = firedOver(c.glyph, Motion::lively);
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(fired - still, c.changes);
    }

    // A timer that fires late shows the frame of its moment and skips the steps gone by: one
    // wake-up beyond the model's own timers.
    auto late = [](Motion motion) {
        auto f = std::make_unique<StatusItemFixture>(withGlyph(Glyph::bugEyes, motion));
        f->model->holds().start(3600, false);
        f->controller->refresh();
        f->clock.advance(1.1);
        const std::size_t before = f->executor.firedTimerCount();
        f->executor.advance(0);
        const std::size_t fired = f->executor.firedTimerCount() - before;
        return std::pair{std::move(f), fired};
    };
    const auto [stillFixture, stillFired] = late(Motion::off);
    const auto [lateFixture, lateFired] = late(Motion::lively);
    StatusItemFixture& f = *lateFixture;
    EXPECT_EQ(lateFired, stillFired + 1);
    EXPECT_EQ(f.controller->lastFrame(), "builtin:bug-eyeslook-right");
    EXPECT_EQ(f.framesDuring(1),
              (std::vector<std::string>{"builtin:bug-eyeslook-right", "builtin:bug-eyeson0"}));
    EXPECT_FALSE(f.controller->bursting());
}

// Every burst after the first shows the frames of its eighths of a second as the first does,
// from the micro-motion period on: the can blinks at 8 s. The controller wakes for those changes
// and for nothing else, not at the start of a burst either.
TEST(MenuBarController, EveryBurstShowsItsFramesAndWakesOnlyForThem) {
    std::vector<std::string> spin{"on0"};
    for (int turn = 0; turn < 4; ++turn)
        for (const char* frame : {"on1", "on2", "on3", "on0"})
            spin.push_back(frame);
    struct Case {
        Glyph glyph;
        Motion motion;
        std::vector<std::string> frames; // over the second burst, from half a second before it
        std::size_t firstChanges;        // in the burst of the restart
    };
    const Case cases[] = {
        {Glyph::bugEyes, Motion::lively, {"on0", "look-left", "on0", "look-right", "on0"}, 4},
        {Glyph::bugEyes, Motion::subtle, {"on0", "look-left", "on0", "look-right", "on0"}, 4},
        // The can wakes up in the first burst (three frames) and blinks in the later ones.
        {Glyph::can, Motion::lively, {"on", "blink", "on"}, 3},
        {Glyph::can, Motion::subtle, {"on", "blink", "on"}, 3},
        {Glyph::spiralEyes, Motion::lively, spin, 16},
        {Glyph::spiralEyes, Motion::subtle, spin, 16},
    };
    // The frames shown over `seconds` after `lead` seconds of a hold, from the one on show then,
    // and the timers fired over them.
    auto run = [](Glyph glyph, Motion motion, double lead, double seconds) {
        StatusItemFixture f(withGlyph(glyph, motion));
        f.model->holds().start(3600, false);
        f.controller->refresh();
        f.executor.advance(lead);
        const std::size_t before = f.executor.firedTimerCount();
        const std::size_t selection = f.model->status().glyphSelectionID().size();
        std::vector<std::string> shown{f.controller->lastFrame().substr(selection)};
        for (const std::string& key : f.framesDuring(seconds))
            if (key.substr(selection) != shown.back())
                shown.push_back(key.substr(selection));
        return std::pair{shown, f.executor.firedTimerCount() - before};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.glyph)) + " " + std::string(rawValue(c.motion)));
        const double period = MenuBarController::microMotionPeriod(c.glyph, c.motion);
        const auto [frames, fired] = run(c.glyph, c.motion, period - 0.5, 3);
        EXPECT_EQ(frames, c.frames);
        const auto [stillFrames, stillFired] = run(c.glyph, Motion::off, period - 0.5, 3);
        EXPECT_EQ(fired - stillFired, c.frames.size() - 1) << "one wake-up per change of frame";

        // Over six periods: the bursts' changes, and no wake-up of their own.
        const auto [longFrames, longFired] = run(c.glyph, c.motion, 0, 6 * period - 0.25);
        const auto [longStill, longStillFired] = run(c.glyph, Motion::off, 0, 6 * period - 0.25);
        EXPECT_EQ(longFired - longStillFired, longFrames.size() - 1);
        EXPECT_EQ(longFrames.size() - 1, c.firstChanges + 5 * (c.frames.size() - 1));
    }
}

// Where no one can see the item the glyph stands still and nothing wakes for it; seen again, it
// shows the frame of that moment, as if it had moved all along, and moves on from there.
TEST(MenuBarController, TheGlyphStandsStillWhileItCannotBeSeen) {
    auto run = [](Motion motion) {
        auto f = std::make_unique<StatusItemFixture>(withGlyph(Glyph::bugEyes, motion));
        f->model->holds().start(3600, false);
        f->controller->refresh();
        f->host.setSeen(false);
        const std::size_t fired = f->executor.firedTimerCount();
        const int images = f->host.imageChanges;
        f->executor.advance(35.3);
        return std::tuple{std::move(f), f->executor.firedTimerCount() - fired, images};
    };
    const auto [still, stillFired, stillImages] = run(Motion::off);
    const auto [moving, movingFired, images] = run(Motion::lively);
    StatusItemFixture& f = *moving;
    EXPECT_EQ(movingFired, stillFired) << "only the model's own timers";
    EXPECT_EQ(f.host.imageChanges, images) << "no frame reaches the host";
    EXPECT_FALSE(f.controller->hasMicroMotion());
    EXPECT_FALSE(f.controller->bursting());

    // 35.3 s: 0.3 s into the burst of 35 s.
    f.host.setSeen(true);
    EXPECT_EQ(f.controller->lastFrame(), "builtin:bug-eyeslook-left");
    EXPECT_TRUE(f.controller->bursting());
    EXPECT_EQ(f.framesDuring(1.5), (std::vector<std::string>{"builtin:bug-eyeslook-left", "builtin:bug-eyeson0",
                                                            "builtin:bug-eyeslook-right", "builtin:bug-eyeson0"}));

    // Out of sight in the middle of a burst (40.3 s): the frame on show stays, and no timer is
    // left.
    f.executor.advance(3.5);
    EXPECT_EQ(f.controller->lastFrame(), "builtin:bug-eyeslook-left");
    f.host.setSeen(false);
    EXPECT_FALSE(f.controller->hasMicroMotion());
    const int hidden = f.host.imageChanges;
    f.executor.advance(20);
    EXPECT_EQ(f.host.imageChanges, hidden);
    EXPECT_EQ(f.controller->lastFrame(), "builtin:bug-eyeslook-left");
}

TEST(MenuBarController, MicroMotionPeriodsFollowTheGlyphsCycles) {
    struct Case {
        Glyph glyph;
        Motion motion;
        double period;
    };
    for (const Case c : {Case{Glyph::bugEyes, Motion::lively, 5}, Case{Glyph::bugEyes, Motion::subtle, 10},
                         Case{Glyph::can, Motion::lively, 8}, Case{Glyph::can, Motion::subtle, 8},
                         Case{Glyph::spiralEyes, Motion::lively, 6}, Case{Glyph::spiralEyes, Motion::subtle, 12}})
        EXPECT_EQ(MenuBarController::microMotionPeriod(c.glyph, c.motion), c.period) << rawValue(c.glyph);
}

TEST(MenuBarController, StillGlyphsHaveNoTimers) {
    struct Case {
        const char* name;
        AppSettings settings;
        bool reduceMotion;
        const char* frame;
    };
    AppSettings custom = withGlyph(Glyph::bugEyes, Motion::lively);
    custom.useCustomGlyph = true;
    const Case cases[] = {
        {"cat cans", withGlyph(Glyph::catCans, Motion::lively), false, "builtin:cat-canson"},
        {"motion off", withGlyph(Glyph::spiralEyes, Motion::off), false, "builtin:spiral-eyeson0"},
        {"reduce motion", withGlyph(Glyph::can, Motion::lively), true, "builtin:canon"},
    };
    for (const Case& c : cases) {
        StatusItemFixture f(c.settings);
        f.accessibility.reduce = c.reduceMotion;
        f.model->holds().start(600, false);
        f.controller->refresh();
        EXPECT_FALSE(f.controller->bursting()) << c.name;
        EXPECT_FALSE(f.controller->hasMicroMotion()) << c.name;
        EXPECT_EQ(f.controller->lastFrame(), c.frame) << c.name;
    }

    // Reduce Motion turned on while awake stops the timers and shows the still frame.
    StatusItemFixture f(withGlyph(Glyph::spiralEyes, Motion::lively));
    f.model->holds().start(600, false);
    const std::size_t modelTimers = f.executor.scheduledTimerCount();
    f.controller->refresh();
    f.executor.advance(0.125);
    EXPECT_EQ(f.controller->lastFrame(), "builtin:spiral-eyeson1");
    f.accessibility.reduce = true;
    f.controller->refresh();
    EXPECT_FALSE(f.controller->bursting());
    EXPECT_FALSE(f.controller->hasMicroMotion());
    EXPECT_EQ(f.controller->lastFrame(), "builtin:spiral-eyeson0");
    EXPECT_EQ(f.executor.scheduledTimerCount(), modelTimers) << "only the model's timers are left";
}

TEST(MenuBarController, TitleMarkFontAlphaAndToolTip) {
    StatusItemFixture f;
    f.controller->refresh();
    EXPECT_EQ(f.host.title, (StatusItemTitle{false, ""}));
    EXPECT_EQ(f.host.fontSize, 12);
    EXPECT_EQ(f.host.alpha, 1.0);
    EXPECT_EQ(f.host.toolTip, "Oculant: Sleeping normally");

    f.change([](AppSettings& s) {
        s.countdown = true;
        s.countdownTextSize = CountdownTextSize::small;
        s.lowOpacityIdle = true;
    });
    f.controller->refresh();
    EXPECT_EQ(f.host.title.text, "") << "countdown on, no holds";
    EXPECT_EQ(f.host.fontSize, 11);
    EXPECT_EQ(f.host.alpha, 0.5) << "dimmed while idle";

    f.model->holds().start(5400, false);
    f.controller->refresh();
    EXPECT_EQ(f.host.title.text, " 1h 30m");
    EXPECT_EQ(f.host.alpha, 1.0);
    f.model->holds().start(std::nullopt, false);
    f.controller->refresh();
    EXPECT_EQ(f.host.title.text, " ∞") << "an indefinite hold beside a timed one";
    EXPECT_EQ(f.host.toolTip, "Oculant: Awake indefinitely");

    // An imported icon dims by its own preference.
    f.model->holds().stopAll();
    const CustomGlyph icon = FakeCustomGlyphStore(f.state.path()).save("icon bytes", "Mine.png");
    f.change([&](AppSettings& s) {
        s.useCustomGlyph = true;
        s.customGlyph = icon;
        s.customGlyphDimIdle = false;
    });
    ASSERT_FALSE(f.model->status().attention());
    f.controller->refresh();
    EXPECT_EQ(f.host.alpha, 1.0);

    // Attention: the mark, and the text after the status in the tooltip.
    f.change([](AppSettings& s) { s.countdown = false; });
    f.model->setMessage("Couldn't save settings: disk full.");
    f.controller->refresh();
    EXPECT_EQ(f.host.title, (StatusItemTitle{true, ""}));
    EXPECT_EQ(f.host.toolTip, "Oculant: Sleeping normally. Couldn't save settings: disk full.");

    // A message holding outside text (a path with a line break and a direction override) shows
    // inertly: one line that reads as it was written.
    f.model->setMessage("Couldn't save /tmp/a\nb/\u202Etxt.json: disk full.");
    f.controller->refresh();
    EXPECT_EQ(f.host.toolTip, "Oculant: Sleeping normally. Couldn't save /tmp/a\u240Ab/\uFFFDtxt.json: disk full.");
}

TEST(MenuBarController, ClosedLidArmedMarksThePictureAndTheToolTip) {
    StatusItemFixture f;
    f.model->holds().start(600, false);
    f.controller->refresh();
    const int before = f.host.imageChanges;
    HelperState armed;
    armed.enabled = true;
    f.closedLid->helper = armed;
    f.controller->refresh();
    EXPECT_EQ(f.host.imageChanges, before + 1);
    EXPECT_TRUE(f.controller->lastFrame().ends_with("armed"));
    EXPECT_EQ(f.host.toolTip, "Oculant: Awake for 10m more. Closed-lid armed.");
    ASSERT_TRUE(f.host.image);
    EXPECT_TRUE(f.host.image->isTemplate);
    // The bar: black along the bottom row, 5 points in from each side, nothing above it.
    const GlyphBitmap& small = f.host.image->representations.at(0);
    auto alpha = [&](int x, int y) { return small.pixels[(static_cast<std::size_t>(y) * small.width + x) * 4 + 3]; };
    EXPECT_EQ(alpha(5, 14), 255);
    EXPECT_EQ(alpha(10, 14), 255);
    EXPECT_EQ(alpha(4, 14), 0);
    EXPECT_EQ(alpha(11, 14), 0);
    EXPECT_EQ(alpha(7, 13), 0);
    const GlyphBitmap& large = f.host.image->representations.at(1);
    EXPECT_EQ(large.pixels[(static_cast<std::size_t>(28) * large.width + 10) * 4 + 3], 255);
}

// The pictures the item keeps per glyph selection, frame and closed-lid mark: after every change
// the item shows what the model draws afresh for the frame it names. Each built-in frame's files
// have a width of their own here, so a picture kept for another frame or glyph shows.
TEST(MenuBarController, KeptPicturesAreTheModelsOwnForTheFrameShown) {
    StatusItemFixture f(withGlyph(Glyph::bugEyes, Motion::lively), false);
    int width = 16;
    for (const Glyph glyph : allGlyphs)
        for (const auto frame : frames(glyph)) {
            const std::string raw(rawValue(glyph));
            const std::string base = "MenuBar/" + raw + "/" + raw + "-" + std::string(frame);
            writeFile(f.resources.path() / (base + ".png"), std::to_string(width) + "x15");
            writeFile(f.resources.path() / (base + "@2x.png"), std::to_string(2 * width) + "x30");
            ++width;
        }
    const CustomGlyph active = f.customGlyphs->save("16x15", "Active");
    const CustomGlyph idle = f.customGlyphs->save("16x15", "Idle");
    bool armed = false;
    const auto arm = [&](bool on) {
        HelperState helper;
        helper.enabled = on;
        f.closedLid->helper = helper;
        armed = on;
    };
    const auto awake = [&](bool on) {
        if (f.model->engine().holds().empty() == on)
            f.model->holds().toggle();
    };
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"idle", [] {}},
        {"awake", [&] { awake(true); }},
        {"a burst goes on", [&] { f.executor.advance(0.375); }},
        {"armed", [&] { arm(true); }},
        {"the burst ends", [&] { f.executor.advance(3); }},
        {"another glyph", [&] { f.change([](AppSettings& s) { s.glyph = Glyph::spiralEyes; }); }},
        {"its burst", [&] { f.executor.advance(0.25); }},
        {"no longer armed", [&] { arm(false); }},
        {"motion off", [&] { f.change([](AppSettings& s) { s.motion = Motion::off; }); }},
        {"back to the first glyph", [&] { f.change([](AppSettings& s) { s.glyph = Glyph::bugEyes; }); }},
        {"a still glyph", [&] { f.change([](AppSettings& s) { s.glyph = Glyph::catCans; }); }},
        {"asleep", [&] { awake(false); }},
        {"an imported icon",
         [&] {
             f.change([&](AppSettings& s) {
                 s.useCustomGlyph = true;
                 s.customGlyph = active;
             });
         }},
        {"an idle icon of its own", [&] { f.change([&](AppSettings& s) { s.customIdleGlyph = idle; }); }},
        {"awake with the icon", [&] { awake(true); }},
        {"armed with the icon", [&] { arm(true); }},
        {"the idle icon alone", [&] { f.change([&](AppSettings& s) { s.customGlyph.reset(); }); }},
        {"built-in again", [&] { f.change([](AppSettings& s) { s.useCustomGlyph = false; }); }},
        {"motion again", [&] { f.change([](AppSettings& s) { s.motion = Motion::lively; }); }},
        {"through its frames", [&] { f.executor.advance(0.5); }},
        {"disarmed while moving", [&] { arm(false); }},
        {"asleep again", [&] { awake(false); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        f.controller->refresh();
        // The key names the selection, then the frame, then the mark.
        const std::string key = f.controller->lastFrame();
        const std::string selection = f.model->status().glyphSelectionID();
        ASSERT_TRUE(key.starts_with(selection)) << key;
        ASSERT_EQ(key.ends_with("armed"), armed) << key;
        const std::string frame =
            key.substr(selection.size(), key.size() - selection.size() - (armed ? 5 : 0));
        std::optional<GlyphImage> drawn = f.model->status().menuGlyphImage(frame);
        ASSERT_TRUE(drawn) << frame;
        if (armed) {
            // The mark as the item draws it: the bottom row, five points in from each side.
            for (GlyphBitmap& bitmap : drawn->representations) {
                const int scale = std::max(1, static_cast<int>(bitmap.width / GlyphImage::pointWidth));
                for (int y = bitmap.height - scale; y < bitmap.height; ++y)
                    for (int x = 5 * scale; x < bitmap.width - 5 * scale; ++x)
                        bitmap.pixels[(static_cast<std::size_t>(y) * bitmap.width + x) * 4 + 3] = 255;
            }
        }
        ASSERT_TRUE(f.host.image);
        EXPECT_EQ(*f.host.image, *drawn) << frame;
    }
}

TEST(MenuBarController, ClicksOpenTheMenuOrToggleAsSwapClicksSays) {
    for (const bool swap : {false, true}) {
        AppSettings settings;
        settings.swapClicks = swap;
        StatusItemFixture f(settings);
        const StatusItemClick menuButton = swap ? StatusItemClick::right : StatusItemClick::left;
        const StatusItemClick toggleButton = swap ? StatusItemClick::left : StatusItemClick::right;

        f.host.onClick(toggleButton);
        EXPECT_EQ(f.model->engine().holds().size(), 1u) << "starts the default hold";
        EXPECT_EQ(f.host.toolTip.rfind("Oculant: Awake", 0), 0u) << "and redraws";
        f.host.onClick(toggleButton);
        EXPECT_TRUE(f.model->engine().holds().empty()) << "stops all holds";
        EXPECT_EQ(f.host.presentations, 0);

        f.host.onClick(menuButton);
        EXPECT_EQ(f.host.presentations, 1);
        ASSERT_TRUE(f.host.presented);
        EXPECT_EQ(f.host.presented->items.front().title, "Sleeping normally");
    }

    StatusItemFixture f;
    f.host.button = false;
    f.host.onClick(StatusItemClick::left);
    EXPECT_EQ(f.host.presentations, 0) << "no button, no menu";
}

TEST(MenuBarController, AnOpenMenuFollowsRefreshesAndIsReleasedAfterItCloses) {
    StatusItemFixture f;
    f.model->holds().start(600, false);
    f.controller->showMenu();
    f.host.onMenuWillOpen();
    EXPECT_TRUE(f.controller->menuOpen());

    f.model->holds().stopAll();
    f.controller->refresh();
    ASSERT_TRUE(f.host.refreshedMenu);
    EXPECT_EQ(f.host.refreshedMenu->items.front().title, "Sleeping normally");
    const auto& items = f.host.refreshedMenu->items;
    const auto toggle = std::find_if(items.begin(), items.end(), [](const MenuItemSpec& i) { return i.keyEquivalent == "d"; });
    ASSERT_NE(toggle, items.end());
    EXPECT_EQ(toggle->title, "Keep Awake");
    EXPECT_NE(std::find_if(items.begin(), items.end(), [](const MenuItemSpec& i) { return i.title == "Awake reasons"; }),
              items.end())
        << "the rows stay as they were built";

    f.host.onMenuDidClose();
    EXPECT_FALSE(f.controller->menuOpen());
    EXPECT_TRUE(f.controller->holdsPresentedMenu()) << "kept until the next turn";
    // A menu shown again before that turn is not released by the older menu's clean-up.
    f.controller->showMenu();
    f.executor.runPending();
    EXPECT_TRUE(f.controller->holdsPresentedMenu());
    f.host.onMenuDidClose();
    f.executor.runPending();
    EXPECT_FALSE(f.controller->holdsPresentedMenu());
}

TEST(MenuBarController, AMissingFrameSetsTheMessageOnceAndRedrawsDoNotLoop) {
    StatusItemFixture f({}, /*withFrames=*/false);
    int messageNotices = 0;
    int refreshes = 0;
    // The shell's wiring: every notice of the model refreshes the item, from inside the notice.
    f.model->observe([&](ModelField field) {
        if (field == ModelField::message)
            ++messageNotices;
        ++refreshes;
        f.controller->refresh();
    });
    f.controller->refresh();
    EXPECT_EQ(f.model->message(), MenuBarController::glyphFailureMessage);
    EXPECT_EQ(messageNotices, 1);

    // A started hold clears the message; the next redraw sets it again, once.
    f.model->holds().start(600, false);
    f.controller->refresh();
    EXPECT_EQ(f.model->message(), MenuBarController::glyphFailureMessage);
    const int afterStart = messageNotices;
    f.executor.advance(3);
    for (int i = 0; i < 5; ++i)
        f.controller->refresh();
    EXPECT_EQ(messageNotices, afterStart) << "an equal message is no news";
    EXPECT_LT(refreshes, 100);
    EXPECT_EQ(f.host.imageChanges, 0);
    EXPECT_TRUE(f.host.title.attentionMark);
    EXPECT_TRUE(f.host.toolTip.ends_with(". The selected menu bar glyph couldn't be loaded."));
}

TEST(MenuBarController, TimersEndWithTheController) {
    StatusItemFixture f(withGlyph(Glyph::bugEyes, Motion::lively));
    f.model->holds().start(600, false);
    const std::size_t modelTimers = f.executor.scheduledTimerCount();
    f.controller->refresh();
    EXPECT_EQ(f.executor.scheduledTimerCount(), modelTimers + 1) << "the wait for the next change of frame";
    f.controller.reset();
    f.executor.advance(6);
    EXPECT_EQ(f.executor.scheduledTimerCount(), modelTimers);
}

// A tray has no room beside its picture: the countdown the preference asks for is given to the
// host as the title, and also goes to the tooltip and the menu's first row, after the status
// text, where that text does not already say it.
TEST(MenuBarController, TheCountdownReachesTheToolTipAndTheMenusFirstRow) {
    struct Case {
        const char* name;
        bool countdown;
        CountdownFormat format;
        CountdownSeconds seconds;
        std::optional<double> hold; // seconds left; nothing: an indefinite hold; none at all below
        bool holds;
        const char* title;
        const char* line;
    };
    const Case cases[] = {
        {"off", false, CountdownFormat::clock, CountdownSeconds::automatic, 5400, true, "", "Awake for 1h 30m more"},
        {"clock", true, CountdownFormat::clock, CountdownSeconds::automatic, 5400, true, " 1:30:00",
         "Awake for 1h 30m more · 1:30:00"},
        {"clock without seconds", true, CountdownFormat::clock, CountdownSeconds::hide, 5400, true, " 1:30",
         "Awake for 1h 30m more · 1:30"},
        {"compact with seconds", true, CountdownFormat::compact, CountdownSeconds::show, 5400, true, " 1h 30m 0s",
         "Awake for 1h 30m more · 1h 30m 0s"},
        {"compact rounded up", true, CountdownFormat::compact, CountdownSeconds::hide, 3541, true, " 1h 0m",
         "Awake for 60m more · 1h 0m"},
        {"compact, the status text's own figure", true, CountdownFormat::compact, CountdownSeconds::automatic, 5400,
         true, " 1h 30m", "Awake for 1h 30m more"},
        {"indefinite", true, CountdownFormat::clock, CountdownSeconds::show, std::nullopt, true, " ∞",
         "Awake indefinitely"},
        {"no holds", true, CountdownFormat::clock, CountdownSeconds::show, std::nullopt, false, "",
         "Sleeping normally"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings;
        settings.countdown = c.countdown;
        settings.countdownFormat = c.format;
        settings.countdownSeconds = c.seconds;
        StatusItemFixture f(settings);
        if (c.holds)
            f.model->holds().start(c.hold, false);
        f.controller->refresh();
        EXPECT_EQ(f.host.title, (StatusItemTitle{false, c.title}));
        EXPECT_EQ(f.host.toolTip, std::string("Oculant: ") + c.line);
        EXPECT_EQ(f.model->status().statusLine(), c.line);
        const MenuSpec menu = AwakeMenu::make(f.model, {});
        ASSERT_FALSE(menu.items.empty());
        EXPECT_EQ(menu.items.front().title, c.line);

        // Attention follows the line in the tooltip; the mark is for what needs the user, not
        // for a notice of what the user did.
        f.model->setMessage("Couldn't export preferences: disk full.");
        f.controller->refresh();
        EXPECT_EQ(f.host.title, (StatusItemTitle{true, c.title}));
        EXPECT_EQ(f.host.toolTip, std::string("Oculant: ") + c.line + ". Couldn't export preferences: disk full.");
        f.model->setNotice("Preferences exported.");
        f.controller->refresh();
        EXPECT_EQ(f.host.title, (StatusItemTitle{false, c.title}));
        EXPECT_EQ(f.host.toolTip, std::string("Oculant: ") + c.line + ". Preferences exported.");
    }

    // An open menu's first row counts down with the item.
    AppSettings settings;
    settings.countdown = true;
    settings.countdownFormat = CountdownFormat::clock;
    StatusItemFixture f(settings);
    f.model->holds().start(600, false);
    f.controller->showMenu();
    f.host.onMenuWillOpen();
    // The model ticks as each second of the countdown comes (a millisecond past it).
    f.executor.advance(61 + HoldsFeature::wallClockMargin);
    f.controller->refresh();
    ASSERT_TRUE(f.host.refreshedMenu);
    EXPECT_EQ(f.host.refreshedMenu->items.front().title, "Awake for 9m more · 8:59");
    EXPECT_EQ(f.host.toolTip, "Oculant: Awake for 9m more · 8:59");
}

// The item comes on show once, with its picture and tooltip already in place; a motion frame
// changes only the picture; once stopped the item is hidden and gets no frames at all.
TEST(MenuBarController, TheItemShowsWithItsPictureAndFramesSetOnlyThePicture) {
    StatusItemFixture f(withGlyph(Glyph::spiralEyes, Motion::lively));
    EXPECT_FALSE(f.host.visible);
    EXPECT_EQ(f.host.calls, 0) << "nothing before the first refresh";
    f.model->holds().start(3600, false);
    f.controller->refresh();
    EXPECT_TRUE(f.host.visible);
    EXPECT_EQ(f.host.shownWithImage, std::vector<bool>{true});
    EXPECT_FALSE(f.host.toolTip.empty());
    f.controller->refresh();
    EXPECT_EQ(f.host.shownWithImage.size(), 1u) << "shown once";

    // A burst: sixteen frame changes in two seconds, each only a new picture.
    const int calls = f.host.calls;
    const int images = f.host.imageChanges;
    const std::string before = f.controller->lastFrame();
    const auto frames = f.framesDuring(2.5);
    const int changes = static_cast<int>(frames.size()) - (frames.front() == before ? 1 : 0);
    EXPECT_EQ(changes, 16);
    EXPECT_EQ(f.host.imageChanges - images, changes);
    EXPECT_EQ(f.host.calls - calls, f.host.imageChanges - images) << "frames set nothing but the picture";

    // Stopped: hidden, and no frame reaches the host through the next micro-motion periods.
    f.controller->stop();
    EXPECT_FALSE(f.host.visible);
    const int stopped = f.host.calls;
    f.executor.advance(30);
    f.controller->refresh();
    EXPECT_EQ(f.host.calls, stopped);
    EXPECT_FALSE(f.host.visible);
}

// The tooltip can be read at any moment and the countdown is on screen while it is on: the model
// ticks when either would read differently, and not otherwise. Every timer here is the model's or
// the controller's; the still glyph has none.
TEST(MenuBarController, TheToolTipAndTheCountdownWakeTheTickWhenTheyChange) {
    struct Case {
        const char* name;
        bool countdown;
        CountdownFormat format;
        CountdownSeconds seconds;
        std::size_t wakeUps; // in ten minutes of a two-hour hold
    };
    const Case cases[] = {
        // The tooltip's minutes at 1, 61, ... 541 s, and the refreshes every 20 s.
        {"countdown off", false, CountdownFormat::compact, CountdownSeconds::automatic, 10 + 30},
        {"compact countdown", true, CountdownFormat::compact, CountdownSeconds::automatic, 10 + 30},
        // Hidden seconds round up: the countdown's minutes change on the refreshes' moments.
        {"minutes only", true, CountdownFormat::compact, CountdownSeconds::hide, 10 + 30},
        {"seconds", true, CountdownFormat::clock, CountdownSeconds::automatic, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings settings = withGlyph(Glyph::catCans, Motion::off);
        settings.countdown = c.countdown;
        settings.countdownFormat = c.format;
        settings.countdownSeconds = c.seconds;
        StatusItemFixture f(settings);
        // The shell's wiring: every change of the model redraws the item.
        f.model->observe([&](ModelField field) {
            if (field == ModelField::change)
                f.controller->refresh();
        });
        f.model->holds().start(2 * 3600, false);
        const Date expiry = *f.model->engine().holds()[0].expiry;
        const std::size_t before = f.executor.firedTimerCount();

        // Sampled every quarter of a second, off the whole seconds: never stale.
        f.executor.advance(0.1);
        for (int sample = 0; sample < 4 * 600; ++sample) {
            const Date now = f.clock.now();
            const Calendar calendar = f.model->calendar();
            const std::string countdown = remaining(c.format, expiry, now, c.seconds, CountdownHourCycle::system,
                                                    calendar.localeIdentifier().value_or(""), calendar);
            std::string line = "Awake for " + StatusPresentation::remaining(expiry, now) + " more";
            if (c.countdown && !(c.format == CountdownFormat::compact && c.seconds == CountdownSeconds::automatic))
                line += " · " + countdown;
            ASSERT_EQ(f.host.toolTip, "Oculant: " + line) << "sample " << sample;
            ASSERT_EQ(f.host.title.text, c.countdown ? " " + countdown : "") << "sample " << sample;
            f.executor.advance(0.25);
        }
        EXPECT_EQ(f.executor.firedTimerCount() - before, c.wakeUps);
    }
}

// The menu's rows show each hold's time left: the model reads the clock before the menu is built,
// also when only the refresh and the tooltip's minutes have ticked it.
TEST(MenuBarController, TheMenuReadsACurrentClockWhenItOpens) {
    StatusItemFixture f(withGlyph(Glyph::catCans, Motion::off));
    f.model->holds().start(2 * 3600, false);
    f.model->holds().start(25 * 60 + 10, false);
    // The last ticks were the refresh at 60 s and the tooltip's minute at 61 s; the shorter hold's
    // "24m" began at 70 s.
    f.executor.advance(75);
    const std::size_t before = f.executor.firedTimerCount();
    f.controller->showMenu();
    ASSERT_TRUE(f.host.presented);
    const auto& items = f.host.presented->items;
    const auto reasons = std::find_if(items.begin(), items.end(),
                                      [](const MenuItemSpec& item) { return item.title == "Awake reasons"; });
    ASSERT_NE(reasons, items.end());
    const auto shows = [&](const std::string& title) {
        return std::any_of(reasons->submenu.begin(), reasons->submenu.end(),
                           [&](const MenuItemSpec& item) { return item.title == title; });
    };
    EXPECT_TRUE(shows("Stop Manual timer (24m left)"));
    EXPECT_FALSE(shows("Stop Manual timer (25m left)"));
    EXPECT_EQ(f.model->now(), f.clock.now());
    EXPECT_EQ(f.executor.firedTimerCount(), before) << "read at once, not by a timer";
}
