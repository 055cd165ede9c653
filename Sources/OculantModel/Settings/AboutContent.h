#pragma once

#include "OculantPlatform/Foundation/JSON.h"

#include <string>
#include <vector>

namespace oculant {

// What the About page reads from the bundle's information keys (Info.json), and its links.
namespace AboutContent {

struct Link {
    std::string title;
    std::string detail;
    std::string url;
    friend bool operator==(const Link&, const Link&) = default;
};

// "OculantDisplayVersion", else "CFBundleShortVersionString", followed by " (" build ")" when
// "CFBundleVersion" is there; "Development build" without a version. A key counts only as a
// string that is not empty once trimmed of white space and line breaks.
std::string version(const JSON* info);
// "NSHumanReadableCopyright", else the built-in line.
std::string copyright(const JSON* info);
// Website, source, issues, licence and third-party notices, in this order.
const std::vector<Link>& links();

} // namespace AboutContent

} // namespace oculant
