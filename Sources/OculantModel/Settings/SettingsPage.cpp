/*
 * Gives each settings page its title, symbol, icon-theme name and detail line from one table
 * indexed by the enum's value, so the table's row order must match the enum's declaration order.
 * allSettingsPages builds the enumerators 0 to 14 once and reuses that array. settingsPageFrom
 * finds a page by scanning that array for a matching title.
 */
#include "OculantModel/Settings/SettingsPage.h"

namespace oculant {

namespace {

// One table row; every field views a string literal, so the views stay valid for the whole run.
struct PageFacts {
    std::string_view title;
    std::string_view symbol;
    std::string_view themeIcon;
    std::string_view detail;
};

// Row i belongs to the enumerator whose value is i. Adding a page means adding a row at the same
// place and raising the count 15 here, in allSettingsPages and in the header's array type.
constexpr std::array<PageFacts, 15> facts{{
    {"Overview", "eye", "view-visible", "What's keeping your Mac awake, and why."},
    {"General", "gearshape", "preferences-system", "Make Oculant fit how you work."},
    {"Menu Bar", "menubar.rectangle", "view-list-details", "A small sign that your Mac is staying awake."},
    {"Keep Awake", "sun.max", "weather-clear", "Choose what happens when you start keeping awake."},
    {"Battery & Safety", "battery.50percent", "battery-good", "Set limits for battery use and Low Power Mode."},
    {"Closed Lid", "laptopcomputer", "computer-laptop",
     "Keep work running with the lid shut, within your safety limits."},
    {"Hot Keys", "command", "input-keyboard", "Assign shortcuts to your awake controls."},
    {"Triggers", "switch.2", "system-run", "Keep awake while your conditions match."},
    {"Drive Alive", "externaldrive", "drive-harddisk", "Keep selected drives active with small periodic writes."},
    {"Notifications & Sounds", "bell", "preferences-desktop-notification", "Choose when Oculant speaks up."},
    {"Why Awake", "list.bullet.rectangle", "view-list-text", "See the processes asking the system to stay awake."},
    {"Statistics", "chart.bar", "office-chart-bar", "Recent awake reasons, end causes and local totals."},
    {"Automation", "terminal", "utilities-terminal", "Keep work alive from scripts and agents."},
    {"Advanced", "wrench.and.screwdriver", "applications-engineering",
     "Inspect the current state and export diagnostics."},
    {"About", "info.circle", "help-about", "Version, license and links."},
}};

// The enum value is the row index: safety is the fifth enumerator (value 4), so it reads the
// "Battery & Safety" row.
const PageFacts& factsOf(SettingsPage page) { return facts[static_cast<std::size_t>(page)]; }

} // namespace

const std::array<SettingsPage, 15>& allSettingsPages() {
    // A function-local static, so the array is filled on the first call only and every later call
    // returns the same object.
    static const std::array<SettingsPage, 15> pages = [] {
        std::array<SettingsPage, 15> made{};
        for (std::size_t index = 0; index < made.size(); ++index)
            made[index] = static_cast<SettingsPage>(index);
        return made;
    }();
    return pages;
}

// rawValue and title read the same field, so renaming a title also changes the raw value, and
// settingsPageFrom will no longer recognise the old text.
std::string_view rawValue(SettingsPage page) { return factsOf(page).title; }
std::string_view title(SettingsPage page) { return factsOf(page).title; }
std::string_view symbol(SettingsPage page) { return factsOf(page).symbol; }
std::string_view themeIconName(SettingsPage page) { return factsOf(page).themeIcon; }
std::string_view pageDetail(SettingsPage page) { return factsOf(page).detail; }
std::size_t sidebarIndex(SettingsPage page) { return static_cast<std::size_t>(page); }

// A linear scan in sidebar order with an exact, case-sensitive comparison; text matching no title
// falls through to nullopt.
std::optional<SettingsPage> settingsPageFrom(std::string_view rawValue) {
    for (const SettingsPage page : allSettingsPages())
        if (factsOf(page).title == rawValue)
            return page;
    return std::nullopt;
}

} // namespace oculant
