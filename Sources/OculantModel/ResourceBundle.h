#pragma once

#include <filesystem>

namespace oculant {

// The folder name of the application module's resources inside the bundle's Resources/: it
// holds "Fonts/", "Sounds/" and "MenuBar/<glyph>/".
inline constexpr const char* resourceBundleName = "Oculant_OculantUI.bundle";

// The resource bundle of the running application: Contents/Resources/Oculant_OculantUI.bundle
// beside the Contents/MacOS/ folder that holds this program, found through the program's own
// path (never the current directory); empty for a program outside a bundle.
std::filesystem::path applicationResourceBundle();

} // namespace oculant
