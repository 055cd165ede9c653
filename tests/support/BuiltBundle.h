#pragma once

#include <filesystem>

namespace oculant::test {

// The user-interface resources (glyph frames, cue sounds, fonts) of the built application.
inline const std::filesystem::path builtBundle =
    std::filesystem::path(OCULANT_TEST_BUNDLE_MACOS).parent_path() / "Resources/Oculant_OculantUI.bundle";

} // namespace oculant::test
