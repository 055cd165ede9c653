#pragma once

#include <optional>

namespace oculant {

struct ScriptDescriptor;

// The options of a scripted start.
struct ScriptStartOptions {
    // Seconds; absent means indefinite unless `usesDefaultDuration` is set.
    std::optional<double> duration = std::nullopt;
    // The settings' default duration is used and `duration` ignored.
    bool usesDefaultDuration = false;
    // Absent: as the settings say.
    std::optional<bool> displaySleepAllowed = std::nullopt;

    // What a start command without options asks for.
    static ScriptStartOptions defaults() { return {std::nullopt, true, std::nullopt}; }

    // Reads the options record of the start command (a record whose only item is the user-field
    // list of "duration", "interval" and "displaySleepAllowed"); nothing gives the defaults.
    // Throws InputError with the sentence that says what is wrong.
    static ScriptStartOptions parse(const ScriptDescriptor* descriptor);

    friend bool operator==(const ScriptStartOptions&, const ScriptStartOptions&) = default;
};

} // namespace oculant
