/*
 * Tests how the model presents its state through the status line, the attention note and the menu
 * bar icon. Each test writes settings through the fixture before making the model. It then drives
 * holds, power changes, command-line requests or settings changes and checks what the status
 * presentation reports. Table tests run every case in a fresh fixture, so no case sees another's
 * holds, messages or files.
 */
#include "OculantCore/Power/NativeAssertions.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/Settings/SettingsTransfer.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantPlatform/PowerManagement/AssertionTable.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// The shared model fixture, with the model already begun.
struct StatusFixture : ModelFixture {
    // Must come before make, since the model picks settings up when it is made; the image test
    // remakes the model after writing new ones.
    void writeSettings(const AppSettings& settings) { saveSettings(settings); }

    // Makes the model with recording assertions unless given others, begins it and runs pending
    // executor work, so start-up tasks are done before a test checks anything.
    std::shared_ptr<AppModel> make(std::shared_ptr<AssertionControlling> assertions =
                                       std::make_shared<RecordingAssertions>()) {
        auto model = ModelFixture::make(std::move(assertions));
        model->begin();
        executor.runPending();
        return model;
    }
};

// A custom glyph with a fresh random id, so the expected selection ids below are built from the
// glyph rather than written out.
CustomGlyph customGlyph(const std::string& name) {
    return CustomGlyph{UUID::random(), name};
}

} // namespace

TEST(StatusPresentation, TheStatusLineMovesWithTheModelsClockNotTheSystemsOne) {
    StatusFixture f;
    auto model = f.make();
    EXPECT_EQ(model->status().statusText(), "Sleeping normally");

    // 5400 seconds reads as 1h 30m.
    model->holds().start(5400, false);
    EXPECT_EQ(model->status().statusText(), "Awake for 1h 30m more");
    // Time passes but no tick has run: the text stays as the last commit saw it.
    f.clock.advance(61);
    EXPECT_EQ(model->status().statusText(), "Awake for 1h 30m more");
    // The tick that came due meanwhile (the 20-second refresh) runs and reads the clock.
    f.executor.advance(0);
    // 5339 s is 88 minutes and 59 seconds, which reads as 1h 28m: the leftover seconds are
    // dropped, not rounded up.
    EXPECT_EQ(model->status().statusText(), "Awake for 1h 28m more"); // 5339 s

    model->holds().start(std::nullopt, false);
    EXPECT_EQ(model->status().statusText(), "Awake indefinitely");
    model->holds().stopAll();
    EXPECT_EQ(model->status().statusText(), "Sleeping normally");
    // Under a minute left still reads 1m, not 0m.
    EXPECT_EQ(StatusPresentation::remaining(f.clock.now().adding(59.2), f.clock.now()), "1m");
}

TEST(StatusPresentation, AttentionShowsTheMostUrgentNote) {
    StatusFixture f;
    auto model = f.make();
    EXPECT_FALSE(model->status().attention().has_value());

    // Low Power Mode ends the hold and leaves the engine's own note.
    model->holds().start(std::nullopt, false);
    // Low Power Mode takes effect only once refreshPower reads the fake power state.
    f.power.lowPowerMode = true;
    model->holds().refreshPower();
    ASSERT_TRUE(model->engine().holds().empty());
    // The engine's own note is what attention falls back to when the model has no message.
    const auto engineNote = model->engine().attention();
    ASSERT_TRUE(engineNote.has_value());
    EXPECT_EQ(model->status().attention(), engineNote);

    // A message set on the model outranks the engine's note, and clearing it brings the engine's
    // note back.
    model->setMessage("Couldn't save awake state: disk full.");
    EXPECT_EQ(model->status().attention(), "Couldn't save awake state: disk full.");
    model->setMessage(std::nullopt);
    EXPECT_EQ(model->status().attention(), engineNote);
}

// A notice of what the user did ("Preferences exported.") shows without asking anything of the
// user, and gives way to whatever happens after it: a safety stop's note, a failure, a change of
// holds or settings.
TEST(StatusPresentation, ANoticeGivesWayToWhatHappensAfterIt) {
    const std::string exported = "Preferences exported.";
    struct Case {
        const char* name;
        std::function<void(StatusFixture&, AppModel&)> after;
        std::optional<std::string> attention;
        bool needsUser;
    };
    // Each case does something after the export notice and gives the attention then expected and
    // whether it needs the user.
    const Case cases[] = {
        {"nothing yet", [](StatusFixture&, AppModel&) {}, exported, false},
        {"the battery floor ends both holds",
         [](StatusFixture& f, AppModel& model) {
             // The battery level drops from 50 to 10, under the floor of 20 set for every case,
             // and both holds stop with a note that needs the user.
             f.power = PowerState{true, 10, false};
             model.holds().refreshPower();
             ASSERT_TRUE(model.engine().holds().empty());
         },
         "Stopped: battery 10%.", true},
        {"a settings change",
         [](StatusFixture&, AppModel& model) {
             AppSettings changed = model.settings();
             // Flipping countdown makes the settings differ from the ones in force.
             changed.countdown = !changed.countdown;
             model.settingsChanges().setSettings(changed);
         },
         std::nullopt, false},
        {"a start from the command line",
         [](StatusFixture& f, AppModel& model) {
             ControlRequest start;
             start.action = ControlAction::start;
             start.duration = 600;
             // A start from the command line changes the holds, so the notice gives way with
             // nothing left to show.
             ASSERT_TRUE(f.control(model, start).ok);
         },
         std::nullopt, false},
        {"a failure", [](StatusFixture&, AppModel& model) { model.setMessage("Couldn't save awake state: disk full."); },
         "Couldn't save awake state: disk full.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusFixture f;
        AppSettings settings;
        // A floor of 20 with the battery at 50 lets both holds start; the battery case then lowers
        // the level beneath it.
        settings.batteryFloor = 20;
        f.writeSettings(settings);
        f.power = PowerState{true, 50, false};
        auto model = f.make();
        model->holds().start(3600, false);
        // One timed hold and one indefinite hold, so the battery case shows both ending together.
        model->holds().start(std::nullopt, false);
        ASSERT_EQ(model->engine().holds().size(), 2u);

        // Exporting the profile to a file is what sets the notice.
        SettingsTransfer::exportProfile(*model, SettingsTransfer::exportedProfile(*model), f.state / "exported.json");
        ASSERT_EQ(model->status().attention(), exported);
        c.after(f, *model);
        EXPECT_EQ(model->status().attention(), c.attention);
        EXPECT_EQ(model->status().attentionNeedsUser(), c.needsUser);
    }
}

// A refused hold operation (Extend on a hold that ended meanwhile) asks for the user's attention
// while it stands, and gives way like a notice to what happens after it: a start or a stop from
// the command line, `oculant off`, a change of settings. Its like from the menu says it again.
TEST(StatusPresentation, ARefusedHoldOperationGivesWayToWhatHappensAfterIt) {
    const std::string refused = "That hold has ended or doesn't exist.";
    // Builds a control request of the given action and optional duration, leaving its other fields
    // at their defaults.
    const auto request = [](ControlAction action, std::optional<double> duration = std::nullopt) {
        ControlRequest made;
        made.action = action;
        made.duration = duration;
        return made;
    };
    struct Case {
        const char* name;
        std::function<void(StatusFixture&, AppModel&)> after;
        std::optional<std::string> attention;
        bool needsUser;
    };
    const Case cases[] = {
        {"nothing yet", [](StatusFixture&, AppModel&) {}, refused, true},
        {"a start from the command line",
         [&](StatusFixture& f, AppModel& model) {
             ASSERT_TRUE(f.control(model, request(ControlAction::start, 600)).ok);
         },
         std::nullopt, false},
        {"oculant off",
         [&](StatusFixture& f, AppModel& model) {
             ASSERT_TRUE(f.control(model, request(ControlAction::stopAll)).ok);
             ASSERT_TRUE(model.engine().holds().empty());
         },
         std::nullopt, false},
        {"a stop of one hold from the command line",
         [&](StatusFixture& f, AppModel& model) {
             ControlRequest release = request(ControlAction::release);
             // Releases the one hold started for the case, by its id.
             release.id = model.engine().holds().front().id;
             ASSERT_TRUE(f.control(model, release).ok);
         },
         std::nullopt, false},
        {"a settings change",
         [](StatusFixture&, AppModel& model) {
             AppSettings changed = model.settings();
             changed.countdown = !changed.countdown;
             model.settingsChanges().setSettings(changed);
         },
         std::nullopt, false},
        {"a status request changes nothing",
         [&](StatusFixture& f, AppModel& model) { ASSERT_TRUE(f.control(model, request(ControlAction::status)).ok); },
         refused, true},
        {"another stale Extend",
         [](StatusFixture&, AppModel& model) { model.holds().extend(UUID::random(), 600); }, refused, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusFixture f;
        auto model = f.make();
        // One real hold exists, so the release and stop cases have something to act on.
        model->holds().start(3600, false);
        ASSERT_EQ(model->engine().holds().size(), 1u);

        // The hold the menu offered to extend has ended by the time the click arrives.
        model->holds().extend(UUID::random(), 600);
        ASSERT_EQ(model->status().attention(), refused);
        c.after(f, *model);
        EXPECT_EQ(model->status().attention(), c.attention);
        EXPECT_EQ(model->status().attentionNeedsUser(), c.needsUser);
    }
}

TEST(StatusPresentation, AttentionInSettingsRecovery) {
    StatusFixture f;
    // Text that isn't JSON puts the model into settings recovery when it begins.
    writeFile(f.state / "settings.json", "not settings");
    auto model = f.make();
    ASSERT_TRUE(model->settingsRecoveryIssue().has_value());
    EXPECT_EQ(model->status().attention(), model->message()); // the read failure itself comes first
    // Once the read failure's message is cleared, attention falls back to the recovery
    // instruction.
    model->setMessage(std::nullopt);
    EXPECT_EQ(model->status().attention(),
              "Couldn't read settings. Open Settings to recover before starting a hold.");
}

TEST(StatusPresentation, GlyphSelectionIdentity) {
    const CustomGlyph active = customGlyph("Active");
    const CustomGlyph idle = customGlyph("Idle");
    struct Case {
        bool useCustom;
        std::optional<CustomGlyph> active;
        std::optional<CustomGlyph> idle;
        Glyph glyph;
        std::string id;
    };
    // With custom glyphs off the id is "builtin:" and the glyph's name, whatever is imported. With
    // them on it is "custom:", then the active id or "missing", then the idle id or "same" when
    // there is no idle import, then the built-in glyph's name.
    const Case cases[] = {
        {false, std::nullopt, std::nullopt, Glyph::bugEyes, "builtin:bug-eyes"},
        {false, active, idle, Glyph::spiralEyes, "builtin:spiral-eyes"}, // imports ignored while off
        {true, std::nullopt, std::nullopt, Glyph::can, "custom:missing:same:can"},
        {true, active, std::nullopt, Glyph::can, "custom:" + active.id.string() + ":same:can"},
        {true, std::nullopt, idle, Glyph::catCans, "custom:missing:" + idle.id.string() + ":cat-cans"},
        {true, active, idle, Glyph::bugEyes,
         "custom:" + active.id.string() + ":" + idle.id.string() + ":bug-eyes"},
    };
    for (const Case& c : cases) {
        StatusFixture f;
        AppSettings settings;
        settings.useCustomGlyph = c.useCustom;
        settings.customGlyph = c.active;
        settings.customIdleGlyph = c.idle;
        settings.glyph = c.glyph;
        f.writeSettings(settings);
        // make begins the model, which reads the settings just written.
        EXPECT_EQ(f.make()->status().glyphSelectionID(), c.id);
    }
}

TEST(StatusPresentation, MenuGlyphChoice) {
    const CustomGlyph active = customGlyph("Active");
    const CustomGlyph idle = customGlyph("Idle");
    const std::string fallbackCan =
        "Couldn't load the custom icon. Using Can until you import or select another icon.";
    const std::string idleBroken =
        "Couldn't load the idle PNG. Using the active PNG until you import it again.";
    struct Case {
        const char* name;
        bool useCustom;
        std::optional<CustomGlyph> active;
        std::optional<CustomGlyph> idle;
        bool awake;
        // Ids of the custom glyphs the stubbed loader can load; loading any other fails.
        std::set<UUID> loadable;
        // Expected choice: the custom glyph shown or none, the built-in glyph, and the frame. The
        // frame is the requested one for a built-in icon, empty for a custom picture, and the
        // fallback's on or off still when no picture loads.
        MenuGlyphChoice choice;
        std::optional<std::string> issue;
    };
    const Case cases[] = {
        {"built-in",
         false,
         active,
         idle,
         true,
         {active.id},
         {std::nullopt, Glyph::can, "wake1"},
         std::nullopt},
        {"active while awake",
         true,
         active,
         idle,
         true,
         {active.id, idle.id},
         {active, Glyph::can, ""},
         std::nullopt},
        {"idle while idle",
         true,
         active,
         idle,
         false,
         {active.id, idle.id},
         {idle, Glyph::can, ""},
         std::nullopt},
        {"active stands for a missing idle",
         true,
         active,
         std::nullopt,
         false,
         {active.id},
         {active, Glyph::can, ""},
         std::nullopt},
        {"broken idle, good active",
         true,
         active,
         idle,
         false,
         {active.id},
         {active, Glyph::can, ""},
         idleBroken},
        {"both broken, idle", true, active, idle, false, {}, {std::nullopt, Glyph::can, "off"}, fallbackCan},
        {"active broken while awake",
         true,
         active,
         idle,
         true,
         {idle.id},
         {std::nullopt, Glyph::can, "on"},
         fallbackCan},
        {"nothing imported, awake",
         true,
         std::nullopt,
         std::nullopt,
         true,
         {},
         {std::nullopt, Glyph::can, "on"},
         fallbackCan},
        {"nothing imported, idle",
         true,
         std::nullopt,
         std::nullopt,
         false,
         {},
         {std::nullopt, Glyph::can, "off"},
         fallbackCan},
        {"only an idle import, awake",
         true,
         std::nullopt,
         idle,
         true,
         {idle.id},
         {std::nullopt, Glyph::can, "on"},
         fallbackCan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusFixture f;
        AppSettings settings;
        settings.useCustomGlyph = c.useCustom;
        settings.customGlyph = c.active;
        settings.customIdleGlyph = c.idle;
        settings.glyph = Glyph::can;
        f.writeSettings(settings);
        auto model = f.make();
        if (c.awake)
            model->holds().start(std::nullopt, false);

        // The loader reports success only for ids in the case's loadable set.
        const auto load = [&](const CustomGlyph& glyph) { return c.loadable.count(glyph.id) > 0; };
        EXPECT_EQ(model->status().menuGlyph("wake1", load), c.choice);
        // The glyph issue is not a model message, yet attention shows it.
        EXPECT_EQ(model->status().customGlyphIssue(), c.issue);
        ASSERT_FALSE(model->message().has_value());
        EXPECT_EQ(model->status().attention(), c.issue);
    }
}

TEST(StatusPresentation, TheBuiltInFallbackUsesEachGlyphsStillFrame) {
    // The still frame each built-in glyph falls back to while awake: bug eyes and spiral eyes use
    // on0, can and cat cans use on.
    const std::pair<Glyph, const char*> cases[] = {
        {Glyph::bugEyes, "on0"}, {Glyph::can, "on"}, {Glyph::spiralEyes, "on0"}, {Glyph::catCans, "on"}};
    for (const auto& [glyph, still] : cases) {
        StatusFixture f;
        AppSettings settings;
        settings.useCustomGlyph = true;
        settings.glyph = glyph;
        f.writeSettings(settings);
        auto model = f.make();
        model->holds().start(std::nullopt, false);
        // The loader accepts anything, but no custom glyph is set, so the built-in fallback is
        // chosen and the issue names the glyph's label.
        const auto choice = model->status().menuGlyph("look-left", [](const CustomGlyph&) { return true; });
        EXPECT_EQ(choice.frame, still) << rawValue(glyph);
        EXPECT_EQ(model->status().customGlyphIssue(), "Couldn't load the custom icon. Using " +
                                                          std::string(label(glyph)) +
                                                          " until you import or select another icon.");
    }
}

TEST(StatusPresentation, AGlyphProblemIsReportedOnceAndClearedWhenTheImageLoads) {
    StatusFixture f;
    const CustomGlyph active = customGlyph("Active");
    AppSettings settings;
    settings.useCustomGlyph = true;
    settings.customGlyph = active;
    f.writeSettings(settings);
    auto model = f.make();
    int notes = 0;
    // Counts only customGlyphIssue notifications; the comparison adds as 0 or 1.
    model->observe([&](ModelField field) { notes += field == ModelField::customGlyphIssue; });

    bool loads = false;
    const auto load = [&](const CustomGlyph&) { return loads; };
    // Three failing loads across different frames raise the issue only once.
    model->status().menuGlyph("off", load);
    model->status().menuGlyph("on0", load);
    model->status().menuGlyph("off", load);
    EXPECT_TRUE(model->status().customGlyphIssue().has_value());
    EXPECT_EQ(notes, 1); // repeated outcomes notify nobody

    loads = true;
    // A successful load returns the active glyph and clears the issue, which notifies a second
    // time.
    EXPECT_EQ(model->status().menuGlyph("off", load).custom, active);
    EXPECT_FALSE(model->status().customGlyphIssue().has_value());
    EXPECT_EQ(notes, 2);
}

TEST(StatusPresentation, NativeAssertionTypesFollowTheHolds) {
    StatusFixture f;
    // Backed by an assertion table under the fixture's simulated directory, read with the
    // fixture's clock.
    AssertionTable table(f.sim.path() / "assertions", f.clock);
    auto model = f.make(std::make_shared<NativeAssertions>(table));
    EXPECT_TRUE(model->status().nativeAssertionTypes().empty());

    model->holds().start(std::nullopt, false);
    // An indefinite hold takes only the system sleep type; toggling display sleep adds the display
    // type, and stopping all holds removes both.
    EXPECT_EQ(model->status().nativeAssertionTypes(),
              std::set<std::string>{std::string(NativeAssertions::systemSleepType)});
    model->holds().toggleDisplaySleep();
    EXPECT_EQ(model->status().nativeAssertionTypes(),
              (std::set<std::string>{std::string(NativeAssertions::systemSleepType),
                                     std::string(NativeAssertions::displaySleepType)}));
    model->holds().stopAll();
    EXPECT_TRUE(model->status().nativeAssertionTypes().empty());
}

TEST(StatusPresentation, MenuGlyphImageLoadsTheChosenPicture) {
    StatusFixture f;
    // The built-in frames the fake decoder reads: bug-eyes "off" and "on0" only.
    for (const char* frame : {"off", "on0"}) {
        // Each frame gets a 1x and an @2x file, which is why the built-in image has two
        // representations.
        writeFile(f.resources / ("MenuBar/bug-eyes/bug-eyes-" + std::string(frame) + ".png"), "16x15");
        writeFile(f.resources / ("MenuBar/bug-eyes/bug-eyes-" + std::string(frame) + "@2x.png"), "32x30");
    }
    AppSettings settings;
    settings.glyph = Glyph::bugEyes;
    f.writeSettings(settings);
    auto model = f.make();

    const auto builtIn = model->status().menuGlyphImage("off");
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(builtIn->accessibilityDescription, "Oculant, Bug eyes");
    EXPECT_EQ(builtIn->representations.size(), 2u);
    EXPECT_FALSE(model->status().menuGlyphImage("look-left")) << "a frame without pictures";

    // An imported icon in use comes from the glyph store.
    const CustomGlyph active = FakeCustomGlyphStore(f.state.path()).save("icon bytes", "Mine.png");
    settings.useCustomGlyph = true;
    settings.customGlyph = active;
    f.writeSettings(settings);
    // The model is remade so it reads the new settings.
    model.reset();
    model = f.make();
    const auto custom = model->status().menuGlyphImage("look-left");
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->accessibilityDescription, "Oculant, Mine.png");
    EXPECT_FALSE(model->status().customGlyphIssue());

    // One that no longer loads gives the built-in idle frame and says why.
    writeFile(CustomGlyphStoring::file(f.state.path(), active), "broken");
    const auto fallback = model->status().menuGlyphImage("look-left");
    ASSERT_TRUE(fallback);
    // The fallback equals the built-in idle image loaded earlier, even though look-left was asked
    // for.
    EXPECT_EQ(fallback, builtIn);
    EXPECT_EQ(model->status().customGlyphIssue(),
              "Couldn't load the custom icon. Using Bug eyes until you import or select another icon.");
}
