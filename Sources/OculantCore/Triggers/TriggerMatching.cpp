// Matching of trigger rules against one snapshot of observed facts. Every threshold is
// inclusive; an absent fact, or one outside its sane range, satisfies no condition.
#include "OculantCore/Triggers/AddressRange.h"
#include "OculantCore/Triggers/TriggerCriterion.h"
#include "OculantCore/Triggers/TriggerRule.h"
#include "OculantPlatform/Foundation/TextEquality.h"

#include <cmath>

namespace oculant {

namespace {

// Ten years of 365.25 days; an idle reading above it is taken as implausible and matches no
// condition.
constexpr double maximumIdleSeconds = 315'576'000;

// True when at least one observed address lies in the condition's range. An empty observation set,
// or range text that AddressRange cannot parse, never matches.
bool anyContained(const std::string& rangeText, const std::set<std::string>& candidates) {
    if (candidates.empty())
        return false;
    const auto range = AddressRange::from(rangeText);
    if (!range)
        return false;
    for (const auto& candidate : candidates)
        if (range->contains(candidate))
            return true;
    return false;
}

// Inclusive both ways: with a threshold of 50, a reading of 50 satisfies both an at-least and an
// at-most condition.
bool compare(double value, double threshold, bool atLeast) {
    return atLeast ? value >= threshold : value <= threshold;
}

// Conditions count kilobytes of 1000 bytes, so 250 kB/s is compared against 250000 bytes per
// second. Missing, non-finite or negative readings match nothing.
bool throughputMatches(const std::optional<double>& bytesPerSecond, std::int64_t kilobytesPerSecond,
                       bool atLeast) {
    if (!bytesPerSecond || !std::isfinite(*bytesPerSecond) || *bytesPerSecond < 0)
        return false;
    return compare(*bytesPerSecond, static_cast<double>(kilobytesPerSecond) * 1000.0, atLeast);
}

// Closed interval; if minimum exceeds maximum, no value matches.
bool inWindow(std::int64_t value, std::int64_t minimum, std::int64_t maximum) {
    return minimum <= value && value <= maximum;
}

// One overload per criterion kind, used through std::visit. It holds references to the inputs and
// calendar, so it must not outlive the call that builds it.
struct Matcher {
    const TriggerInputs& inputs;
    Date now;
    const Calendar& calendar;

    // The bundle must be among the running applications. With frontmostOnly it must also be the
    // frontmost application under the same text equality, and an unknown frontmost application
    // fails.
    bool operator()(const TriggerCriterion::Application& c) const {
        if (!containsText(inputs.applications, c.bundleID))
            return false;
        return !c.frontmostOnly ||
               (inputs.frontmostApplication && textEquals(*inputs.frontmostApplication, c.bundleID));
    }
    bool operator()(const TriggerCriterion::Process& c) const {
        return containsText(inputs.processNames, c.name);
    }
    // Exact lookup by the identity's ordering, unlike the name conditions, which use text
    // equality.
    bool operator()(const TriggerCriterion::ProcessInstance& c) const {
        return inputs.processInstances.count(c.identity) > 0;
    }
    bool operator()(const TriggerCriterion::Schedule& c) const { return c.schedule.contains(now, calendar); }
    // Power is not optional in the snapshot, so the flag is compared directly.
    bool operator()(const TriggerCriterion::Power& c) const { return inputs.power.onBattery == c.onBattery; }
    bool operator()(const TriggerCriterion::Battery& c) const {
        // Without a battery reading, every window fails, even 0 to 100.
        return inputs.power.batteryPercent && inWindow(*inputs.power.batteryPercent, c.minimum, c.maximum);
    }
    bool operator()(const TriggerCriterion::Displays& c) const {
        // externalOnly selects the external count; whichever count is chosen must be present.
        const auto& count = c.externalOnly ? inputs.externalDisplayCount : inputs.displayCount;
        return count && inWindow(*count, c.minimum, c.maximum);
    }
    bool operator()(const TriggerCriterion::Mirrored& c) const {
        return inputs.mirroredDisplays && *inputs.mirroredDisplays == c.mirrored;
    }
    bool operator()(const TriggerCriterion::Network& c) const {
        return anyContained(c.address, inputs.addresses);
    }
    bool operator()(const TriggerCriterion::Gateway& c) const {
        return anyContained(c.address, inputs.gateways);
    }
    bool operator()(const TriggerCriterion::DNS& c) const {
        return anyContained(c.address, inputs.dnsServers);
    }
    bool operator()(const TriggerCriterion::WiFi& c) const {
        // SSIDs are compared as raw bytes, not as text. An absent set means Wi-Fi state is unknown
        // and matches nothing.
        return inputs.wifiSSIDs && inputs.wifiSSIDs->count(c.ssid) > 0;
    }
    // Both sides go through standardizedVolumePath before comparison, so a condition of
    // "/Volumes/Backup/" matches a mount at "/Volumes/Backup".
    bool operator()(const TriggerCriterion::Volume& c) const {
        if (!inputs.mountedVolumes)
            return false;
        const std::string wanted = standardizedVolumePath(c.path);
        for (const auto& mounted : *inputs.mountedVolumes)
            if (textEquals(standardizedVolumePath(mounted), wanted))
                return true;
        return false;
    }
    bool operator()(const TriggerCriterion::AudioOutput& c) const {
        return inputs.audioOutputUID && textEquals(*inputs.audioOutputUID, c.uid);
    }
    // Any attached device accepted by the condition's device pattern is enough; acceptance is
    // decided by matches, not by set lookup.
    bool operator()(const TriggerCriterion::USB& c) const {
        if (!inputs.usbDevices)
            return false;
        for (const auto& device : *inputs.usbDevices)
            if (c.device.matches(device))
                return true;
        return false;
    }
    bool operator()(const TriggerCriterion::Bluetooth& c) const {
        // A condition with no stored device never matches.
        return c.device && inputs.connectedBluetoothDevices &&
               inputs.connectedBluetoothDevices->count(*c.device) > 0;
    }
    bool operator()(const TriggerCriterion::CPU& c) const {
        const auto& load = inputs.cpuPercent;
        // NaN, negative or above-100 samples match nothing, whichever direction the condition
        // asks.
        if (!load || !std::isfinite(*load) || *load < 0 || *load > 100)
            return false;
        return compare(*load, static_cast<double>(c.percent), c.atLeast);
    }
    bool operator()(const TriggerCriterion::NetworkThroughput& c) const {
        return throughputMatches(inputs.networkBytesPerSecond, c.kilobytesPerSecond, c.atLeast);
    }
    bool operator()(const TriggerCriterion::DiskThroughput& c) const {
        return throughputMatches(inputs.diskBytesPerSecond, c.kilobytesPerSecond, c.atLeast);
    }
    bool operator()(const TriggerCriterion::Idle& c) const {
        const auto& idle = inputs.idleSeconds;
        // Same guard as CPU, with the ten-year ceiling as the upper bound.
        if (!idle || !std::isfinite(*idle) || *idle < 0 || *idle > maximumIdleSeconds)
            return false;
        return compare(*idle, c.seconds, c.atLeast);
    }
};

} // namespace

// Dispatches on the stored kind without validating, so a direct caller has invalid criteria
// evaluated as they stand.
bool TriggerCriterion::matches(const TriggerInputs& inputs, Date now, const Calendar& calendar) const {
    return std::visit(Matcher{inputs, now, calendar}, payload);
}

bool TriggerRule::matches(const TriggerInputs& inputs, Date now, const Calendar& calendar) const {
    // An invalid rule never matches, whatever the inputs. Evaluation stops at the first failing
    // criterion, so later ones are not visited.
    if (validationMessage())
        return false;
    for (const auto& criterion : criteria)
        if (!criterion.matches(inputs, now, calendar))
            return false;
    return true;
}

} // namespace oculant
