#pragma once

#include "OculantPlatform/Foundation/JSON.h"
#include "OculantModel/PortablePreferences.h"
#include "OculantServices/DriveAlive/DriveAliveSettings.h"
#include "OculantServices/Feedback/FeedbackSettings.h"
#include "OculantServices/Glyphs/CustomGlyph.h"
#include "OculantServices/Shortcuts/AwakeShortcut.h"

#include <optional>
#include <string>
#include <vector>

namespace oculant {

// The application's preferences, stored whole in settings.json. A default-constructed value
// holds every default. Reading is tolerant where the file format allows it and clamps what
// it reads; see fromJSON. The preferences a preferences file carries too are the base's.
struct AppSettings : PortablePreferences {
    static constexpr int maximumMinutes = 10080; // one week
    static constexpr std::size_t maximumPresets = 10;

    int defaultMinutes = 0; // 0 = indefinite
    bool useCustomGlyph = false;
    std::optional<CustomGlyph> customGlyph;     // imported glyph for the awake state
    std::optional<CustomGlyph> customIdleGlyph; // imported glyph for the idle state
    bool customGlyphDimIdle = true;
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
