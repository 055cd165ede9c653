/*
 * Maps each package intent to the text it travels as, and back again; both functions must spell
 * the two intents the same way, and matching is case-sensitive.
 */
#include "OculantControl/Package/PackageIntent.h"

namespace oculant {

std::string_view rawValue(PackageIntent intent) {
    switch (intent) {
    case PackageIntent::update:
        return "update";
    case PackageIntent::uninstall:
        return "uninstall";
    }
    return {};
}

std::optional<PackageIntent> packageIntentFrom(std::string_view raw) {
    if (raw == "update")
        return PackageIntent::update;
    if (raw == "uninstall")
        return PackageIntent::uninstall;
    return std::nullopt;
}

} // namespace oculant
