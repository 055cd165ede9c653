/*
 * Pure functions of AppSettings for the Menu Bar page: predicates for which controls may change,
 * static picker lists, and setters that take settings by value and return the changed copy, so the
 * caller stores one change. useCustomGlyph is the switch most of them turn on. It deselects every
 * tile, disables the motion choice, and sends idle dimming to the imported PNG's flag.
 */
#include "OculantModel/Settings/MenuBarContent.h"

namespace oculant::MenuBarContent {

bool tileSelected(const AppSettings& settings, Glyph glyph) {
    return !settings.useCustomGlyph && settings.glyph == glyph;
}

AppSettings pressingTile(AppSettings settings, Glyph glyph) {
    settings.glyph = glyph;
    settings.useCustomGlyph = false;
    // Clearing useCustomGlyph in the same copy makes the pressed tile the selected one at once, by
    // tileSelected's rule.
    return settings;
}

std::string_view previewFrame(Glyph glyph, Date now, bool reduceMotion) {
    // With Reduce Motion the clock is not consulted at all.
    if (reduceMotion)
        return stillFrame(glyph);
    return oculant::previewFrame(glyph, now.secondsSince2001, false);
}

bool animationEnabled(const AppSettings& settings) {
    // Both an imported icon and catCans disable the motion picker, whatever motion is stored.
    return !settings.useCustomGlyph && settings.glyph != Glyph::catCans;
}

bool hourCycleEnabled(const AppSettings& settings) {
    return settings.countdown && settings.countdownFormat == CountdownFormat::endTime;
}

const PickerItems<Motion>& motionItems() {
    static const PickerItems<Motion> items{{"Subtle", Motion::subtle}, {"Lively", Motion::lively}, {"Off", Motion::off}};
    return items;
}

PickerItems<CountdownFormat> formatItems(CountdownSeconds seconds) {
    PickerItems<CountdownFormat> items;
    // The titles depend on the seconds choice, so this list is built on every call instead of
    // being cached like the other pickers.
    for (const CountdownFormat format : allCountdownFormats)
        items.push_back({std::string(label(format, seconds)), format});
    return items;
}

const PickerItems<CountdownSeconds>& secondsItems() {
    static const PickerItems<CountdownSeconds> items{{"Format default", CountdownSeconds::automatic},
                                                     {"Show", CountdownSeconds::show},
                                                     {"Hide", CountdownSeconds::hide}};
    return items;
}

const PickerItems<CountdownHourCycle>& hourCycleItems() {
    static const PickerItems<CountdownHourCycle> items{{"Use locale setting", CountdownHourCycle::system},
                                                       {"12-hour", CountdownHourCycle::twelveHour},
                                                       {"24-hour", CountdownHourCycle::twentyFourHour}};
    return items;
}

const PickerItems<CountdownTextSize>& textSizeItems() {
    static const PickerItems<CountdownTextSize> items{{"Small", CountdownTextSize::small},
                                                      {"Standard", CountdownTextSize::standard}};
    return items;
}

bool dimIdle(const AppSettings& settings) {
    // For example, with useCustomGlyph true and customGlyphDimIdle false, the switch shows off
    // even when lowOpacityIdle is true.
    return settings.useCustomGlyph ? settings.customGlyphDimIdle : settings.lowOpacityIdle;
}

AppSettings settingDimIdle(AppSettings settings, bool dim) {
    (settings.useCustomGlyph ? settings.customGlyphDimIdle : settings.lowOpacityIdle) = dim;
    return settings;
}

} // namespace oculant::MenuBarContent
