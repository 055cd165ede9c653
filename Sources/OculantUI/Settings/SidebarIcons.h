#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

// The sidebar shows one set of page pictures, never some from a theme and some from elsewhere:
// the icon theme `themeName`'s when it is a real theme that has every one of `names`, otherwise
// the bundle's own (none here).
//
// A real theme is one with an index.theme under one of `searchPaths`, other than hicolor: every
// theme falls back to hicolor, and any application installs its own full-colour pictures there,
// so it is no set at all. The theme has a name when a picture of it (png, svg, svgz or xpm) is
// in one of the theme's directories, or in those of a theme it inherits (hicolor excepted), under
// any of the search paths.
std::optional<std::string> sidebarIconTheme(const std::string& themeName,
                                            const std::vector<std::filesystem::path>& searchPaths,
                                            const std::vector<std::string>& names);

} // namespace oculant
