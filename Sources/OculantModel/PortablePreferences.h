#pragma once

#include "OculantModel/Design/CountdownFormat.h"
#include "OculantModel/Design/CountdownHourCycle.h"
#include "OculantModel/Design/CountdownSeconds.h"
#include "OculantModel/Design/CountdownTextSize.h"
#include "OculantServices/Glyphs/Glyph.h"
#include "OculantServices/Glyphs/Motion.h"

#include <string>

namespace oculant {

// The appearance preferences, display sleep and the Dock policy: the part of the settings that
// travels in a preferences file alongside the durations, held alike by the settings in force
// (AppSettings) and by a preferences file (SettingsProfile).
struct PortablePreferences {
    bool allowDisplaySleep = true;
    Glyph glyph = Glyph::bugEyes;
    Motion motion = Motion::subtle;
    bool countdown = false;
    CountdownFormat countdownFormat = CountdownFormat::compact;
    CountdownSeconds countdownSeconds = CountdownSeconds::automatic;
    CountdownHourCycle countdownHourCycle = CountdownHourCycle::system;
    CountdownTextSize countdownTextSize = CountdownTextSize::standard;
    bool swapClicks = false;
    bool lowOpacityIdle = false;
    std::string dockMode = "whileWindowOpen"; // a DockIconMode raw value, kept as stored

    friend bool operator==(const PortablePreferences&, const PortablePreferences&) = default;
};

} // namespace oculant
