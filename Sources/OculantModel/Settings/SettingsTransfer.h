#pragma once

#include "OculantModel/Settings/PendingImport.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

class AppModel;

// The "PREFERENCES FILE" group and the import preview as plain logic: what export and import
// leave in the model's message, and what the preview shows and does.
namespace SettingsTransfer {

inline constexpr const char* eyebrow = "PREFERENCES FILE";
inline constexpr const char* rowTitle = "Move preferences to another Mac";
inline constexpr const char* rowDetail =
    "Transfer timer and appearance preferences with built-in icons. Custom PNGs stay local.";
inline constexpr const char* exportTitle = "Export\u2026";
inline constexpr const char* importTitle = "Import\u2026";

inline constexpr const char* previewTitle = "Import preferences";
inline constexpr const char* previewSubtitle = "Review changes before applying.";
inline constexpr const char* previewNote = "Safety settings, automation, shortcuts and local files stay unchanged.";
inline constexpr const char* previewMatches = "These preferences already match this Mac.";
inline constexpr const char* cancelTitle = "Cancel";
inline constexpr const char* applyTitle = "Apply preferences";

// "Import…" waits while the settings are being recovered; "Export…" is always there.
bool importEnabled(const AppModel& model);

// The profile of the settings in force at the moment of the click.
SettingsProfile exportedProfile(const AppModel& model);
// Writes `profile` to the chosen file and reports in the model's message.
void exportProfile(AppModel& model, const SettingsProfile& profile, const std::filesystem::path& file);
// Reads the chosen file: a new pending import, or nothing with the failure in the model's message.
std::optional<PendingImport> importProfile(AppModel& model, const std::filesystem::path& file);

// The preview's rows against the settings in force now; empty when they already match.
std::vector<SettingsProfile::Change> previewChanges(const AppModel& model, const SettingsProfile& profile);
// Applies the previewed profile: nothing on success, else the text the preview shows.
std::optional<std::string> apply(AppModel& model, const SettingsProfile& profile);

} // namespace SettingsTransfer

} // namespace oculant
