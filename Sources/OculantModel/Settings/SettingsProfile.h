#pragma once

#include "OculantModel/AppSettings.h"
#include "OculantModel/PortablePreferences.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oculant {

// The timer and appearance preferences that travel from one Mac to another in a preferences
// file: durations, display sleep, the built-in glyph and its motion, the countdown, the click
// assignment, idle dimming and the Dock policy. Safety, automation, shortcuts, feedback, drive
// alive, history and imported PNG glyphs never travel. Every key is required when reading and
// always written. Errors of its own are InputError sentences; the file system's (FileError) and
// the JSON decoder's (JSONDecodeError) pass through.
struct SettingsProfile : PortablePreferences {
    // The largest file read; one byte more is refused.
    static constexpr std::size_t maximumFileSize = 65536;
    static constexpr std::string_view proposedFileName = "Oculant Preferences.json";

    // One row of the import preview: a preference whose display value differs.
    struct Change {
        std::string label;
        std::string before;
        std::string after;

        friend bool operator==(const Change&, const Change&) = default;
    };

    // Besides the base's preferences (its dockMode is free text here, restricted by validation),
    // the version and the durations, which a file may give as any integer until validated.
    std::int64_t schemaVersion = 1;
    std::int64_t defaultMinutes = 0; // 0 = indefinite
    std::vector<std::int64_t> presets;

    SettingsProfile() = default;
    // Version 1 with the other thirteen fields copied unchanged (presets in their stored order;
    // the stored built-in glyph even while an imported PNG is shown). Not validated.
    explicit SettingsProfile(const AppSettings& settings);

    // Reads a file the user chose: a local path to a regular file below 65,537 bytes, opened
    // without blocking (a FIFO or device is refused from the open descriptor), read once with
    // a bound, decoded and validated.
    static SettingsProfile read(const std::filesystem::path& file);
    // Decodes the bytes of a file strictly (all fourteen keys, exact types and raw values;
    // other keys ignored) and validates; more than 65,536 bytes are refused first.
    static SettingsProfile decode(std::string_view bytes);

    // Validates, then gives the file form: pretty printed, sorted keys, no trailing newline.
    std::string encoded() const;
    // Writes the file form atomically to `file`, then sets mode 0600. The folder must exist.
    void write(const std::filesystem::path& file) const;

    // The settings in force with this profile's values: presets sorted ascending, the built-in
    // glyph switched on (useCustomGlyph false), every other field kept. Validates first.
    AppSettings applying(const AppSettings& settings) const;
    // The preferences whose display values differ between `settings` and this profile, in
    // their fixed row order; empty when the profile matches.
    std::vector<Change> changes(const AppSettings& settings) const;

    friend bool operator==(const SettingsProfile&, const SettingsProfile&) = default;

  private:
    void validate() const;
    std::vector<std::pair<std::string_view, std::string>> descriptions(std::string icon) const;
};

} // namespace oculant
