#pragma once

#include "OculantModel/AppSettings.h"

#include <optional>
#include <string>

namespace oculant {

// The CUSTOM PNG panel's decisions: its rows' texts and which controls are shown and enabled.
namespace CustomGlyphContent {

inline constexpr const char* eyebrow = "CUSTOM PNG";
inline constexpr const char* footer =
    "Static transparent PNGs, each up to 512 \u00d7 512 pixels and 2 MB. The idle PNG is optional; without one, the "
    "active PNG is used for both states. Colors follow the menu bar. Idle dimming is set below.";
inline constexpr const char* switchName = "Use imported PNGs";
inline constexpr const char* importActiveTitle = "Import active PNG\u2026";
inline constexpr const char* importIdleTitle = "Import idle PNG\u2026";
inline constexpr const char* removeTitle = "Remove icons";
inline constexpr const char* removeIdleTitle = "Remove idle PNG";
inline constexpr const char* useActiveIcon = "Use active icon";
inline constexpr const char* useIdleIcon = "Use idle icon";
// A stored icon whose picture no longer loads (the underlying error is not shown).
inline constexpr const char* unloadableText = "The saved PNG couldn't be loaded. Import it again.";

// Row 1: the active icon's name or "No active PNG"; its detail the preview's problem or "Active PNG".
std::string activeTitle(const AppSettings& settings);
std::string activeDetail(const std::optional<std::string>& previewIssue);
// Row 2: the idle icon's name or "Use active PNG while idle"; detail the problem or "Idle PNG (optional)".
std::string idleTitle(const AppSettings& settings);
std::string idleDetail(const std::optional<std::string>& previewIssue);

// The switch can always be turned off, but only turned on with an active icon stored.
bool switchEnabled(const AppSettings& settings);
// An idle icon needs an active one first.
bool importIdleEnabled(const AppSettings& settings, bool importing);
bool removeShown(const AppSettings& settings);
bool removeIdleShown(const AppSettings& settings);

} // namespace CustomGlyphContent

} // namespace oculant
