/*
 * Defines the trigger kind menu once, as a fixed table of kinds and titles, and derives the rest
 * from it: all kinds in menu order, each kind's menu position, the title of a kind and the kind of
 * a title. A compile-time check requires every kind to appear in the table, and a second table,
 * also built at compile time, inverts it by kind ordinal so positions and titles need no search.
 * `initial` gives each kind the criterion a new trigger starts with.
 */
#include "OculantServices/Triggers/TriggerKind.h"

namespace oculant {

namespace {

using C = TriggerCriterion;

struct MenuEntry {
    TriggerKind kind;
    std::string_view title;
};

// The kind menu, in its order.
constexpr std::array<MenuEntry, triggerKindCount> menu{{
    {C::Kind::application, "Application"},
    {C::Kind::process, "Process"},
    {C::Kind::schedule, "Schedule"},
    {C::Kind::power, "Power source"},
    {C::Kind::processInstance, "Specific process"},
    {C::Kind::mirrored, "Display mirroring"},
    {C::Kind::battery, "Battery level"},
    {C::Kind::displays, "Displays"},
    {C::Kind::network, "IP address or subnet"},
    {C::Kind::gateway, "Gateway"},
    {C::Kind::dns, "DNS server"},
    {C::Kind::wifi, "Wi-Fi network"},
    {C::Kind::volume, "Mounted volume"},
    {C::Kind::audioOutput, "Audio output"},
    {C::Kind::usb, "USB device"},
    {C::Kind::bluetooth, "Paired Bluetooth device"},
    {C::Kind::cpu, "CPU load"},
    {C::Kind::networkThroughput, "Network throughput"},
    {C::Kind::diskThroughput, "Disk throughput"},
    {C::Kind::idle, "Idle time"},
}};

// Fails the build if any kind is left out; since the table has exactly `triggerKindCount` rows,
// this also proves no kind is listed twice.
static_assert(
    [] {
        std::array<bool, triggerKindCount> listed{};
        for (const auto& entry : menu)
            listed[static_cast<std::size_t>(entry.kind)] = true;
        for (const bool once : listed)
            if (!once)
                return false;
        return true;
    }(),
    "the kind menu lists every kind");

// Each kind's place in the menu, by the kind's ordinal.
constexpr std::array<std::size_t, triggerKindCount> positions = [] {
    // Inverts the menu: process sits in row 1, so `byKind[ordinal of process]` becomes 1.
    std::array<std::size_t, triggerKindCount> byKind{};
    for (std::size_t i = 0; i < triggerKindCount; ++i)
        byKind[static_cast<std::size_t>(menu[i].kind)] = i;
    return byKind;
}();

} // namespace

const std::array<TriggerKind, triggerKindCount>& allTriggerKinds() {
    // Computed at compile time; the returned reference stays valid for the whole program.
    static constexpr auto kinds = [] {
        std::array<TriggerKind, triggerKindCount> all{};
        for (std::size_t i = 0; i < triggerKindCount; ++i)
            all[i] = menu[i].kind;
        return all;
    }();
    return kinds;
}

std::size_t menuPosition(TriggerKind kind) {
    // No range check: the kind must be one of the enumerators, or the index runs past the table.
    return positions[static_cast<std::size_t>(kind)];
}

std::string_view title(TriggerKind kind) {
    // Two lookups by index, no search: kind to row, then row to title.
    return menu[menuPosition(kind)].title;
}

// Exact, case-sensitive comparison in menu order; a title no row has gives nullopt.
std::optional<TriggerKind> triggerKindFrom(std::string_view title) {
    for (const auto& entry : menu)
        if (entry.title == title)
            return entry.kind;
    return std::nullopt;
}

TriggerCriterion initial(TriggerKind kind) {
    switch (kind) {
    case C::Kind::application: return C::Application{"", false};
    case C::Kind::process: return C::Process{""};
    case C::Kind::schedule: return C::Schedule{WeeklySchedule{{2, 3, 4, 5, 6}, 540, 1020}};
    case C::Kind::power: return C::Power{false};
    case C::Kind::processInstance: return C::ProcessInstance{ProcessIdentity{0, 0}};
    case C::Kind::mirrored: return C::Mirrored{true};
    case C::Kind::battery: return C::Battery{20, 100};
    case C::Kind::displays: return C::Displays{1, 32, true};
    case C::Kind::network: return C::Network{""};
    case C::Kind::gateway: return C::Gateway{""};
    case C::Kind::dns: return C::DNS{""};
    case C::Kind::wifi: return C::WiFi{{}};
    case C::Kind::volume: return C::Volume{""};
    case C::Kind::audioOutput: return C::AudioOutput{"", ""};
    case C::Kind::usb: return C::USB{USBDeviceIdentity{0, 0, std::nullopt}, ""};
    case C::Kind::bluetooth: return C::Bluetooth{std::nullopt, ""};
    case C::Kind::cpu: return C::CPU{20, true};
    case C::Kind::networkThroughput: return C::NetworkThroughput{100, true};
    case C::Kind::diskThroughput: return C::DiskThroughput{1000, true};
    case C::Kind::idle: return C::Idle{300, false};
    }
    // Reached only with a value that no case names.
    return C::Power{false};
}

} // namespace oculant
