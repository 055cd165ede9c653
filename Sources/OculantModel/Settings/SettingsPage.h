#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// The settings window's pages, in sidebar order. The raw value is the page's title.
enum class SettingsPage {
    overview,
    general,
    menuBar,
    keepAwake,
    safety,
    closedLid,
    hotKeys,
    triggers,
    driveAlive,
    notifications,
    inspector,
    statistics,
    automation,
    advanced,
    about,
};

// Every page, in sidebar order.
const std::array<SettingsPage, 15>& allSettingsPages();
// The title ("Overview", "Battery & Safety", ...), which is also the raw value.
std::string_view rawValue(SettingsPage page);
std::string_view title(SettingsPage page);
// Nothing for a text that is no page's title.
std::optional<SettingsPage> settingsPageFrom(std::string_view rawValue);
// The page's symbol ("eye", "gearshape", ...).
std::string_view symbol(SettingsPage page);
// The desktop icon theme's name for the symbol ("view-visible", "preferences-system", ...).
std::string_view themeIconName(SettingsPage page);
// The one-line detail shown under the page's title and as the sidebar item's tooltip.
std::string_view pageDetail(SettingsPage page);
// The page's place in the sidebar, from 0.
std::size_t sidebarIndex(SettingsPage page);

} // namespace oculant
