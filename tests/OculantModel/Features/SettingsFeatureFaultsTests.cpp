#include "OculantModel/Features/ImportsFeature.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/Settings/DriveAliveContent.h"
#include "OculantModel/Settings/HotKeysContent.h"
#include "OculantModel/Settings/NotificationsContent.h"
#include "OculantModel/SettingsError.h"
#include "OculantModel/SettingsFaults.h"
#include "OculantServices/Shortcuts/ShortcutBindings.h"
#include "support/AppModelFixture.h"

#include <algorithm>

using namespace oculant;
using namespace oculant::test;

// A section stored with several faults can be put right from its page one change at a time:
// each change the page makes is refused only for what it makes worse. For every stored state and
// both orders of correction (the first fault the note names first, or the last first), the
// section is valid after at most as many corrections as it has faults; between them, switching
// the feature off and on, picking a volume's mode or removing a binding is accepted, and a new
// value out of range is refused with its own message while the stored faults stay as they were.

namespace {

enum class Section { driveAlive, feedback, shortcuts };
enum class Order { firstFaultFirst, lastFaultFirst };

DriveAliveVolume volume(const std::string& id) {
    return DriveAliveVolume{id, "Disk " + id, "/media/" + id, DriveAliveMode::inherit, std::nullopt};
}

AwakeShortcut combination(std::int64_t keyCode, std::string name = "K") {
    return AwakeShortcut{keyCode, AwakeShortcut::controlModifier | AwakeShortcut::optionModifier,
                         std::move(name)};
}

std::size_t faultCount(Section section, const AppSettings& settings) {
    switch (section) {
    case Section::driveAlive:
        return SettingsFaults::of(settings.driveAlive).count();
    case Section::feedback:
        return SettingsFaults::of(settings.feedback).count();
    case Section::shortcuts:
        return SettingsFaults::of(settings.shortcuts).count();
    }
    return 0;
}

std::optional<std::string> pageNote(Section section, const AppSettings& settings) {
    switch (section) {
    case Section::driveAlive:
        return DriveAliveContent::refusedValueNote(settings.driveAlive);
    case Section::feedback:
        return NotificationsContent::refusedValueNote(settings.feedback);
    case Section::shortcuts:
        return HotKeysContent::refusedValueNote(settings.shortcuts);
    }
    return std::nullopt;
}

// The setter's way: the settings window's switches, pickers and steppers. Whether it was saved.
bool set(AppModel& model, const std::function<void(AppSettings&)>& edit) {
    AppSettings settings = model.settings();
    edit(settings);
    model.settingsChanges().setSettings(settings);
    return model.settings() == settings;
}

// The recorder sheet's Save; the refusal's text, or nothing when it was saved.
std::optional<std::string> save(AppModel& model, std::optional<AwakeShortcut> shortcut,
                                ShortcutAction action) {
    try {
        model.settingsChanges().assignShortcut(shortcut, action);
        return std::nullopt;
    } catch (const SettingsError& error) {
        return std::string(error.what());
    }
}

// One correction of the fault the note names first (or last), as its page makes it.
void correct(AppModel& model, Order order) {
    const AppSettings& settings = model.settings();
    const bool first = order == Order::firstFaultFirst;

    if (const auto faults = SettingsFaults::of(settings.driveAlive); !faults.empty()) {
        // The stepper's arrows lead into 30 seconds to 1 hour; a volume's switch unticks it, and
        // past twenty the user unticks the last one.
        const auto stepInterval = [&] {
            const std::int64_t seconds = *faults.interval;
            ASSERT_TRUE(set(model, [&](AppSettings& s) {
                s.driveAlive.intervalSeconds = std::clamp<std::int64_t>(
                    seconds + (seconds > DriveAliveSettings::maximumIntervalSeconds ? -30 : 30),
                    DriveAliveSettings::minimumIntervalSeconds, DriveAliveSettings::maximumIntervalSeconds);
            }));
        };
        const auto untick = [&] {
            std::vector<std::size_t> atFault = faults.invalidVolumes;
            atFault.insert(atFault.end(), faults.repeatedVolumes.begin(), faults.repeatedVolumes.end());
            const std::size_t index = atFault.empty() ? settings.driveAlive.volumes.size() - 1
                                                      : (first ? atFault.front() : atFault.back());
            const DriveAliveVolume chosen = settings.driveAlive.volumes[index];
            ASSERT_TRUE(set(model, [&](AppSettings& s) {
                s.driveAlive = DriveAliveContent::selecting(s.driveAlive, chosen, false);
            }));
        };
        const bool volumes =
            faults.volumeCount > 0 || !faults.invalidVolumes.empty() || !faults.repeatedVolumes.empty();
        if (faults.interval && (first || !volumes))
            stepInterval();
        else
            untick();
        return;
    }

    if (const auto faults = SettingsFaults::of(settings.feedback); !faults.empty()) {
        // The reminder's stepper leads into Off...24 hours; a cue's picker offers the built-in sounds.
        if (faults.reminder && (first || faults.sounds.empty())) {
            const std::int64_t minutes = *faults.reminder;
            ASSERT_TRUE(set(model, [&](AppSettings& s) {
                s.feedback.reminderMinutes = minutes > 0 ? FeedbackSettings::maximumReminderMinutes : 0;
            }));
        } else {
            const FeedbackCue cue = first ? faults.sounds.front() : faults.sounds.back();
            model.imports().setFeedbackSound(FeedbackSettings().choice(cue), cue);
        }
        return;
    }

    if (const auto faults = SettingsFaults::of(settings.shortcuts); !faults.empty()) {
        // The recorder's Clear then Save on an invalid binding, or on one of the actions that
        // share a key; in the other order a fresh key is recorded for it instead.
        const std::optional<ShortcutAction> invalid =
            faults.invalid.empty()
                ? std::nullopt
                : std::optional<ShortcutAction>(first ? faults.invalid.front() : faults.invalid.back());
        const ShortcutAction action =
            invalid && (first || faults.shared.empty())
                ? *invalid
                : (first ? faults.shared.front().back() : faults.shared.back().back());
        std::optional<AwakeShortcut> fresh;
        if (!first) {
            std::int64_t code = 90;
            const auto taken = [&](std::int64_t keyCode) {
                return std::any_of(settings.shortcuts.begin(), settings.shortcuts.end(),
                                   [&](const auto& entry) { return entry.second.keyCode == keyCode; });
            };
            while (taken(code))
                ++code;
            fresh = combination(code, "F" + std::to_string(code));
        }
        const auto refusal = save(model, fresh, action);
        EXPECT_FALSE(refusal.has_value()) << *refusal;
    }
}

// Changes that correct nothing: the feature off and on again, a stored volume's mode, a binding
// removed; each is accepted and leaves the faults as they were.
void touchWithoutCorrecting(AppModel& model, Section section) {
    switch (section) {
    case Section::driveAlive:
        for (const bool on : {false, true})
            EXPECT_TRUE(set(model, [on](AppSettings& s) { s.driveAlive.enabled = on; }));
        EXPECT_TRUE(set(model, [](AppSettings& s) {
            const auto id = s.driveAlive.volumes.front().id;
            s.driveAlive = *DriveAliveContent::withMode(s.driveAlive, id, DriveAliveMode::always);
        }));
        break;
    case Section::feedback:
        for (const bool on : {false, true}) {
            EXPECT_TRUE(set(model, [on](AppSettings& s) { s.feedback.notifications = on; }));
            EXPECT_TRUE(set(model, [on](AppSettings& s) { s.feedback.startSound = on; }));
        }
        break;
    case Section::shortcuts:
        if (model.settings().shortcuts.contains(ShortcutAction::openMenu)) {
            const auto refusal = save(model, std::nullopt, ShortcutAction::openMenu);
            EXPECT_FALSE(refusal.has_value()) << *refusal;
        }
        break;
    }
}

// A change that makes the section worse: refused with the text of what it adds.
void makeWorse(AppModel& model, Section section) {
    const AppSettings before = model.settings();
    switch (section) {
    case Section::driveAlive:
        EXPECT_FALSE(set(model, [](AppSettings& s) { s.driveAlive.intervalSeconds = 5; }));
        EXPECT_EQ(model.message(),
                  "Couldn't save settings: " + std::string(DriveAliveSettings::intervalText));
        EXPECT_FALSE(set(model, [](AppSettings& s) {
            DriveAliveVolume unnamed = volume("uuid:new");
            unnamed.name.clear();
            s.driveAlive.volumes.push_back(unnamed);
        }));
        EXPECT_EQ(model.message(), "Couldn't save settings: " + std::string(DriveAliveSettings::volumesText));
        break;
    case Section::feedback:
        EXPECT_FALSE(set(model, [](AppSettings& s) { s.feedback.reminderMinutes = 1441; }));
        EXPECT_EQ(model.message(), "Couldn't save settings: " + std::string(FeedbackSettings::reminderText));
        break;
    case Section::shortcuts: {
        // A shortcut without Ctrl or Meta, and one more action on a taken key.
        EXPECT_EQ(save(model, AwakeShortcut{7, AwakeShortcut::shiftModifier, "X"}, ShortcutAction::start60),
                  std::string(ShortcutBindings::invalidShortcutText));
        const AwakeShortcut taken = model.settings().shortcuts.begin()->second;
        const auto other =
            std::find_if(allShortcutActions.begin(), allShortcutActions.end(), [&](ShortcutAction action) {
                const auto bound = model.settings().shortcuts.find(action);
                return bound == model.settings().shortcuts.end() || bound->second.keyCode != taken.keyCode ||
                       bound->second.modifiers != taken.modifiers;
            });
        ASSERT_NE(other, allShortcutActions.end());
        EXPECT_EQ(save(model, taken, *other), std::string(ShortcutBindings::duplicateShortcutText));
        break;
    }
    }
    EXPECT_EQ(model.settings(), before);
}

struct Stored {
    const char* name;
    Section section;
    std::function<void(AppSettings&)> store;
};

std::vector<Stored> storedStates() {
    const auto volumes = [](AppSettings& s, int count) {
        for (int index = 0; index < count; ++index)
            s.driveAlive.volumes.push_back(volume("uuid:" + std::to_string(index)));
    };
    const auto threeOnOneKey = [](AppSettings& s) {
        s.shortcuts = {{ShortcutAction::toggle, combination(40)},
                       {ShortcutAction::stop, combination(40)},
                       {ShortcutAction::start60, combination(40)},
                       {ShortcutAction::openMenu, combination(41, "L")}};
    };
    return {
        {"interval of 99999 seconds and 21 volumes", Section::driveAlive,
         [=](AppSettings& s) {
             s.driveAlive.intervalSeconds = 99999;
             volumes(s, 21);
         }},
        {"interval of 99999 seconds and 25 volumes", Section::driveAlive,
         [=](AppSettings& s) {
             s.driveAlive.intervalSeconds = 99999;
             volumes(s, 25);
         }},
        {"interval of 99999 seconds and a volume name of 256 characters", Section::driveAlive,
         [=](AppSettings& s) {
             s.driveAlive.intervalSeconds = 99999;
             volumes(s, 3);
             s.driveAlive.volumes[1].name = std::string(256, 'n');
         }},
        {"interval of 10 seconds, 22 volumes, one repeated, one with a relative path", Section::driveAlive,
         [=](AppSettings& s) {
             s.driveAlive.intervalSeconds = 10;
             volumes(s, 22);
             s.driveAlive.volumes[4].id = "uuid:2";
             s.driveAlive.volumes[7].path = "media/old";
         }},
        {"reminder of 5000 minutes and a start sound named \"\"", Section::feedback,
         [](AppSettings& s) {
             s.feedback.reminderMinutes = 5000;
             s.feedback.startChoice = FeedbackSound::custom(UUID::random(), "");
         }},
        {"reminder of -1 minutes, end and extend sounds with names at fault", Section::feedback,
         [](AppSettings& s) {
             s.feedback.reminderMinutes = -1;
             s.feedback.endChoice = FeedbackSound::custom(UUID::random(), "");
             s.feedback.extendChoice = FeedbackSound::custom(UUID::random(), std::string(201, 's'));
         }},
        {"three actions on one key", Section::shortcuts, threeOnOneKey},
        {"three actions on one key, and two without Ctrl or Meta", Section::shortcuts,
         [=](AppSettings& s) {
             threeOnOneKey(s);
             s.shortcuts[ShortcutAction::start15] = AwakeShortcut{50, AwakeShortcut::shiftModifier, "M"};
             s.shortcuts[ShortcutAction::startDefault] = AwakeShortcut{51, 0, "N"};
         }},
    };
}

} // namespace

TEST(SettingsFeature, EveryStoredFaultIsCorrectedFromItsPageOneChangeAtATime) {
    for (const auto& stored : storedStates()) {
        for (const Order order : {Order::firstFaultFirst, Order::lastFaultFirst}) {
            SCOPED_TRACE(std::string(stored.name) +
                         (order == Order::firstFaultFirst ? ", first fault first" : ", last fault first"));
            ModelFixture f;
            AppSettings settings;
            settings.driveAlive.enabled = true;
            settings.feedback.notifications = true;
            stored.store(settings);
            f.saveSettings(settings);
            std::vector<ShortcutMap> registered;
            f.asking->shortcuts = [&](const ShortcutMap& shortcuts) {
                registered.push_back(shortcuts);
                return std::optional<std::string>();
            };
            auto model = f.make();
            model->begin();
            f.executor.runPending();

            const std::size_t faults = faultCount(stored.section, model->settings());
            ASSERT_GE(faults, 2u);
            std::size_t corrections = 0;
            while (faultCount(stored.section, model->settings()) > 0 && corrections <= faults) {
                const std::size_t before = faultCount(stored.section, model->settings());
                EXPECT_TRUE(pageNote(stored.section, model->settings()).has_value());
                touchWithoutCorrecting(*model, stored.section);
                EXPECT_EQ(faultCount(stored.section, model->settings()), before);
                makeWorse(*model, stored.section);

                correct(*model, order);
                ++corrections;
                EXPECT_LT(faultCount(stored.section, model->settings()), before);
                EXPECT_EQ(SettingsFile(f.state.path()).load().settings, model->settings());
                // A set with faults left is not handed to the desktop: none of it would be installed.
                if (faultCount(stored.section, model->settings()) > 0) {
                    EXPECT_TRUE(registered.empty());
                }
            }

            EXPECT_LE(corrections, faults);
            EXPECT_EQ(faultCount(stored.section, model->settings()), 0u);
            EXPECT_FALSE(pageNote(stored.section, model->settings()).has_value());
            EXPECT_EQ(SettingsFile(f.state.path()).load().settings, model->settings());
            if (stored.section == Section::shortcuts) {
                ASSERT_EQ(registered.size(), 1u);
                EXPECT_EQ(registered.back(), model->settings().shortcuts);
                // The launch's word that the saved shortcuts were disabled is gone with the faults.
                EXPECT_FALSE(model->message().has_value()) << model->message().value_or("");
            }
        }
    }
}
