#pragma once

#include "OculantModel/AppSettings.h"
#include "OculantModel/Settings/PickerItems.h"
#include "OculantPlatform/Foundation/Date.h"

#include <string>
#include <string_view>

namespace oculant {

// The Menu Bar page's decisions: which glyph tile is selected and what pressing one changes,
// the appearance pickers and when they may change, the idle dimming of the glyph in use, and the
// tiles' preview frames.
namespace MenuBarContent {

inline constexpr const char* glyphEyebrow = "GLYPH";
inline constexpr const char* appearanceEyebrow = "APPEARANCE";
// The tiles' previews move on to their next frame this often.
inline constexpr double previewTick = 0.75;

// No tile is selected while an imported PNG is in use.
bool tileSelected(const AppSettings& settings, Glyph glyph);
// Pressing a tile chooses that glyph and leaves imported PNGs, in one change.
AppSettings pressingTile(AppSettings settings, Glyph glyph);
// The tile's picture at `now`: the still frame with Reduce Motion, otherwise the looping
// preview on the clock of seconds since 2001, so every tile (and every rebuilt page) is in step.
std::string_view previewFrame(Glyph glyph, Date now, bool reduceMotion);

// Imported icons and Cat cans never move, so their motion cannot be chosen.
bool animationEnabled(const AppSettings& settings);
// "Time format", "Seconds" and "Time text size" follow "Show session time".
inline bool countdownChoicesEnabled(const AppSettings& settings) { return settings.countdown; }
// "End-time clock" only changes the end-time format.
bool hourCycleEnabled(const AppSettings& settings);

const PickerItems<Motion>& motionItems();
// The formats' titles for the seconds choice: "Compact · 1h 30m 0s" with seconds shown,
// "Clock · 1:30" with seconds hidden.
PickerItems<CountdownFormat> formatItems(CountdownSeconds seconds);
const PickerItems<CountdownSeconds>& secondsItems();
const PickerItems<CountdownHourCycle>& hourCycleItems();
const PickerItems<CountdownTextSize>& textSizeItems();

// "Dim the glyph when idle" shows and sets the dimming of the glyph in use: the imported PNG's
// while it is in use, else the built-in glyph's; the other keeps its value.
bool dimIdle(const AppSettings& settings);
AppSettings settingDimIdle(AppSettings settings, bool dim);

} // namespace MenuBarContent

} // namespace oculant
