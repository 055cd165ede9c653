/*
 * Maps DockIconMode to and from its stored text through one table.
 */
#include "OculantServices/Dock/DockIconMode.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {
constexpr detail::RawValueTable<DockIconMode, 3> dockIconModeNames{{"never", "whileWindowOpen", "always"}};
} // namespace

std::string_view rawValue(DockIconMode mode) {
    return dockIconModeNames.rawValue(mode);
}

std::optional<DockIconMode> dockIconModeFrom(std::string_view raw) {
    return dockIconModeNames.from(raw);
}

DockIconMode dockIconModeOfSetting(std::string_view storedText) {
    // Text the table does not know falls back to whileWindowOpen instead of failing.
    return dockIconModeFrom(storedText).value_or(DockIconMode::whileWindowOpen);
}

} // namespace oculant
