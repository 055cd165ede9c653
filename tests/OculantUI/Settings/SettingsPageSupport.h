#pragma once

#include "support/AppModelFixture.h"

#include <filesystem>

namespace oculant::test {

// The built resource bundle (fonts, page pictures) and where page screenshots go.
inline const std::filesystem::path builtBundle =
    std::filesystem::path(OCULANT_TEST_BUNDLE_MACOS).parent_path() / "Resources" / "Oculant_OculantUI.bundle";
inline const std::filesystem::path screenshots = std::filesystem::path(OCULANT_TEST_BUILD_DIR) / "screenshots";

// Saved settings of an account past its first start, the state folder also named in the
// environment; for a fixture's `before`.
inline void onboarded(ModelFixture& f) {
    f.environment.set("OCULANT_STATE_DIR", f.state.path().string());
    AppSettings settings;
    settings.onboardingComplete = true;
    f.saveSettings(settings);
}

} // namespace oculant::test
