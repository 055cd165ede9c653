#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace oculant {

// The automation actions as the desktop shows them: each action's title, its parameter summary,
// its parameters' titles, descriptions and defaults, and the four app shortcuts with their
// phrases. The automation object on the bus carries all but the shortcuts in its introspection
// data; the link handler's desktop entry offers the shortcuts as its actions.
namespace AppIntents {

// The application's name where a phrase names it.
inline constexpr std::string_view applicationName = "Oculant";

struct Parameter {
    std::string_view name;
    std::string_view title;
    std::string_view description;  // empty: it has none
    std::string_view defaultValue; // as text ("true"); empty: it has none
};

// The sentence an action is shown as: its text, then the value of `inlineParameter` when it
// names one, with the `listed` parameters offered below it, in that order.
struct ParameterSummary {
    std::string_view text;
    std::string_view inlineParameter; // empty: none
    std::span<const std::string_view> listed;
};

struct Intent {
    std::string_view typeName;
    std::string_view title;
    std::span<const Parameter> parameters;
    std::optional<ParameterSummary> summary = std::nullopt;
};

inline constexpr Parameter startAwakeParameters[] = {
    {"minutes", "Duration in minutes", "Leave empty to keep awake indefinitely.", ""},
    {"durationPhrase", "Duration phrase", "For example 2h30 or until 5pm. Choose either this or minutes.", ""},
    {"allowDisplaySleep", "Allow display sleep", "", "true"},
};
inline constexpr std::string_view startAwakeListed[] = {"minutes", "durationPhrase", "allowDisplaySleep"};
inline constexpr Parameter setClosedLidParameters[] = {
    {"holdID", "Hold ID", "Use the ID returned by Start keeping awake.", ""},
    {"enabled", "Enable closed-lid", "", "true"},
};
inline constexpr std::string_view setClosedLidListed[] = {"enabled"};
inline constexpr Parameter setAwakeControlParameters[] = {
    {"value", "Keep awake", "", ""},
};

inline constexpr Intent startAwake{"StartAwakeIntent", "Start keeping awake", startAwakeParameters,
                                   ParameterSummary{"Keep the Mac awake", "", startAwakeListed}};
inline constexpr Intent stopAwake{"StopAwakeIntent", "Stop keeping awake", {}};
inline constexpr Intent awakeStatus{"AwakeStatusIntent", "Get awake status", {}};
inline constexpr Intent setClosedLid{"SetClosedLidIntent", "Set closed-lid mode", setClosedLidParameters,
                                     ParameterSummary{"Set closed-lid for ", "holdID", setClosedLidListed}};
// The Keep Awake toggle's intent: not offered among the actions.
inline constexpr Intent setAwakeControl{"SetAwakeControlIntent", "Set Keep Awake control",
                                        setAwakeControlParameters};

struct Shortcut {
    const Intent* intent;
    // The phrase is these two around the application's name.
    std::string_view phraseBeforeName;
    std::string_view phraseAfterName;
    std::string_view shortTitle;
    std::string_view systemImage;

    std::string phrase() const {
        return std::string(phraseBeforeName) + std::string(applicationName) + std::string(phraseAfterName);
    }
};

// The app shortcuts, in the order they are offered.
inline constexpr std::array<Shortcut, 4> shortcuts{{
    {&startAwake, "Keep my Mac awake with ", "", "Keep awake", "eye"},
    {&stopAwake, "Stop keeping awake with ", "", "Stop keeping awake", "stop.circle"},
    {&awakeStatus, "Get my ", " awake status", "Awake status", "info.circle"},
    {&setClosedLid, "Set closed-lid with ", "", "Set closed-lid", "laptopcomputer"},
}};

} // namespace AppIntents

} // namespace oculant
