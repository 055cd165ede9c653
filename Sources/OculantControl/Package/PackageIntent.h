#pragma once

#include <optional>
#include <string_view>

namespace oculant {

// What a package is about to do with the prepared application.
enum class PackageIntent { update, uninstall };

std::string_view rawValue(PackageIntent intent);
std::optional<PackageIntent> packageIntentFrom(std::string_view rawValue);

} // namespace oculant
