#include "OculantServices/Triggers/TriggerKind.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {

using C = TriggerCriterion;

constexpr detail::RawValueTable<TriggerKind, triggerKindCount> titles{{
    "Application",
    "Process",
    "Schedule",
    "Power source",
    "Specific process",
    "Display mirroring",
    "Battery level",
    "Displays",
    "IP address or subnet",
    "Gateway",
    "DNS server",
    "Wi-Fi network",
    "Mounted volume",
    "Audio output",
    "USB device",
    "Paired Bluetooth device",
    "CPU load",
    "Network throughput",
    "Disk throughput",
    "Idle time",
}};

// The condition kind of each menu kind, in menu order.
constexpr std::array<C::Kind, triggerKindCount> criterionKinds{
    C::Kind::application, C::Kind::process,  C::Kind::schedule,          C::Kind::power,
    C::Kind::processInstance, C::Kind::mirrored, C::Kind::battery,       C::Kind::displays,
    C::Kind::network,     C::Kind::gateway,  C::Kind::dns,               C::Kind::wifi,
    C::Kind::volume,      C::Kind::audioOutput, C::Kind::usb,            C::Kind::bluetooth,
    C::Kind::cpu,         C::Kind::networkThroughput, C::Kind::diskThroughput, C::Kind::idle,
};

} // namespace

const std::array<TriggerKind, triggerKindCount>& allTriggerKinds() {
    static const auto kinds = [] {
        std::array<TriggerKind, triggerKindCount> all{};
        for (std::size_t i = 0; i < triggerKindCount; ++i)
            all[i] = static_cast<TriggerKind>(i);
        return all;
    }();
    return kinds;
}

std::string_view rawValue(TriggerKind kind) {
    return titles.rawValue(kind);
}

std::optional<TriggerKind> triggerKindFrom(std::string_view title) {
    return titles.from(title);
}

TriggerCriterion initial(TriggerKind kind) {
    switch (kind) {
    case TriggerKind::application: return C::Application{"", false};
    case TriggerKind::process: return C::Process{""};
    case TriggerKind::schedule: return C::Schedule{WeeklySchedule{{2, 3, 4, 5, 6}, 540, 1020}};
    case TriggerKind::power: return C::Power{false};
    case TriggerKind::processInstance: return C::ProcessInstance{ProcessIdentity{0, 0}};
    case TriggerKind::mirrored: return C::Mirrored{true};
    case TriggerKind::battery: return C::Battery{20, 100};
    case TriggerKind::displays: return C::Displays{1, 32, true};
    case TriggerKind::network: return C::Network{""};
    case TriggerKind::gateway: return C::Gateway{""};
    case TriggerKind::dns: return C::DNS{""};
    case TriggerKind::wifi: return C::WiFi{{}};
    case TriggerKind::volume: return C::Volume{""};
    case TriggerKind::audioOutput: return C::AudioOutput{"", ""};
    case TriggerKind::usb: return C::USB{USBDeviceIdentity{0, 0, std::nullopt}, ""};
    case TriggerKind::bluetooth: return C::Bluetooth{std::nullopt, ""};
    case TriggerKind::cpu: return C::CPU{20, true};
    case TriggerKind::networkThroughput: return C::NetworkThroughput{100, true};
    case TriggerKind::diskThroughput: return C::DiskThroughput{1000, true};
    case TriggerKind::idle: return C::Idle{300, false};
    }
    return C::Power{false};
}

TriggerKind triggerKind(const TriggerCriterion& criterion) {
    for (std::size_t i = 0; i < triggerKindCount; ++i)
        if (criterionKinds[i] == criterion.kind())
            return static_cast<TriggerKind>(i);
    return TriggerKind::power;
}

} // namespace oculant
