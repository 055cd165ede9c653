#pragma once

#include "OculantPlatform/Foundation/JSON.h"
#include "OculantModel/Design/CountdownFormat.h"
#include "OculantModel/Design/CountdownHourCycle.h"
#include "OculantModel/Design/CountdownSeconds.h"
#include "OculantModel/Design/CountdownTextSize.h"
#include "OculantServices/DriveAlive/DriveAliveSettings.h"
#include "OculantServices/Feedback/FeedbackSettings.h"
#include "OculantServices/Glyphs/CustomGlyph.h"
#include "OculantServices/Glyphs/Glyph.h"
#include "OculantServices/Glyphs/Motion.h"
#include "OculantServices/Shortcuts/AwakeShortcut.h"

#include <optional>
#include <string>
#include <vector>

namespace oculant {

// The application's preferences, stored whole in settings.json. A default-constructed value
// holds every default. Reading is tolerant where the file format allows it and clamps what
// it reads; see fromJSON.
struct AppSettings {
    static constexpr int maximumMinutes = 10080; // one week
    static constexpr std::size_t maximumPresets = 10;

    int defaultMinutes = 0; // 0 = indefinite
    bool allowDisplaySleep = true;
    Glyph glyph = Glyph::bugEyes;
    bool useCustomGlyph = false;
    std::optional<CustomGlyph> customGlyph;     // imported glyph for the awake state
    std::optional<CustomGlyph> customIdleGlyph; // imported glyph for the idle state
    bool customGlyphDimIdle = true;
    Motion motion = Motion::subtle;
    bool countdown = false;
    CountdownFormat countdownFormat = CountdownFormat::compact;
    CountdownSeconds countdownSeconds = CountdownSeconds::automatic;
    CountdownHourCycle countdownHourCycle = CountdownHourCycle::system;
    CountdownTextSize countdownTextSize = CountdownTextSize::standard;
    bool swapClicks = false;
    bool lowOpacityIdle = false;
    int batteryFloor = 0; // percent; 0 = off, else 10...100
    bool batteryFloorIgnoresAC = true;
    bool overrideLowPower = false;
    bool startAtLaunch = false;
    bool startAfterWake = false;
    bool stopOnSystemSleep = false;
    bool stopOnUserSwitch = false;
    bool resumeOnUserReturn = false;
    bool triggersEnabled = true;
    FeedbackSettings feedback;
    DriveAliveSettings driveAlive;
    bool historyEnabled = true;
    int historyRetentionDays = 30;            // 7, 30 or 90
    std::string dockMode = "whileWindowOpen"; // a DockIconMode raw value, kept as stored
    bool urlAutomation = true;
    bool onboardingComplete = false;
    int closedLidBatteryFloor = 20;    // percent, 10...100
    int closedLidBatteryMinutes = 480; // 1...1440
    bool closedLidACOnly = false;
    bool closedLidBatteryWarningAccepted = false;
    bool closedLidURLAutomation = false;
    bool closedLidWarningSound = false;
    std::vector<int> presets = defaultPresets(); // minutes, ascending, distinct, 1...10080
    ShortcutMap shortcuts = AwakeShortcut::defaults();

    static std::vector<int> defaultPresets() { return {15, 30, 60, 120, 240, 480}; }

    // Every key in declaration order; customGlyph and customIdleGlyph only when set.
    JSON toJSON() const;

    // Starts from the defaults and overlays every key present. A missing or null key keeps
    // its default and unknown keys are ignored. A value of the wrong JSON type, an unknown
    // glyph or motion, a malformed feedback, drive-alive or shortcut value, or a null
    // batteryFloorIgnoresAC throws JSONDecodeError. A broken custom glyph reads as none, and
    // unusable countdown choices keep their defaults. Numbers are clamped and the presets
    // cleaned up after all keys are read. The shortcut set is not validated here.
    static AppSettings fromJSON(const JSON& value);

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

} // namespace oculant
