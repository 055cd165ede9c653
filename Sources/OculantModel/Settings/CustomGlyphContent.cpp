/*
 * Derives the CUSTOM PNG panel's row texts and control states from the stored settings, plus a
 * preview problem or import flag passed in. Each function is pure and keeps no state.
 */
#include "OculantModel/Settings/CustomGlyphContent.h"

namespace oculant::CustomGlyphContent {

std::string activeTitle(const AppSettings& settings) {
    return settings.customGlyph ? settings.customGlyph->name : std::string("No active PNG");
}

std::string activeDetail(const std::optional<std::string>& previewIssue) {
    // A preview problem replaces the default detail text.
    return previewIssue.value_or("Active PNG");
}

std::string idleTitle(const AppSettings& settings) {
    return settings.customIdleGlyph ? settings.customIdleGlyph->name : std::string("Use active PNG while idle");
}

std::string idleDetail(const std::optional<std::string>& previewIssue) {
    return previewIssue.value_or("Idle PNG (optional)");
}

bool switchEnabled(const AppSettings& settings) {
    // Stays enabled while the switch is on without an active icon, so it can still be turned off.
    return settings.customGlyph.has_value() || settings.useCustomGlyph;
}

bool importIdleEnabled(const AppSettings& settings, bool importing) {
    // Also disabled while an import is running.
    return !importing && settings.customGlyph.has_value();
}

bool removeShown(const AppSettings& settings) {
    // Shown when either icon is stored.
    return settings.customGlyph.has_value() || settings.customIdleGlyph.has_value();
}

bool removeIdleShown(const AppSettings& settings) { return settings.customIdleGlyph.has_value(); }

} // namespace oculant::CustomGlyphContent
