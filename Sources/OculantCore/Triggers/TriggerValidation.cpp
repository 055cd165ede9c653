// The one set of limits for trigger rules and their conditions. The JSON readers accept
// out-of-range values; everything that stores, evaluates or matches a rule asks these checks.
#include "OculantCore/Triggers/AddressRange.h"
#include "OculantCore/Triggers/TriggerCriterion.h"
#include "OculantCore/Triggers/TriggerRule.h"
#include "OculantCore/Triggers/TriggerText.h"
#include "OculantPlatform/Foundation/Graphemes.h"

#include <cmath>

namespace oculant {

namespace {

// Upper bounds enforced by validationMessage: a rule with 0 or 13 criteria, or a delay of 3600.5,
// is refused.
constexpr std::size_t maximumNameLength = 100;
constexpr std::size_t maximumCriteria = 12;
constexpr double maximumDelay = 3600;
constexpr double longestIdleSeconds = 315'576'000; // ten years of 365.25 days
// Ten million kB/s, that is 10^10 bytes per second.
constexpr std::int64_t maximumKilobytesPerSecond = 10'000'000;

// Names are bounded in bytes as well as in characters, as every label is: a character has no
// byte bound of its own. The bytes are looked at first, so a long name costs nothing to refuse.
bool isValidLabel(const std::string& name) {
    // The 255-byte bound is tested before the blank scan.
    return isBoundedText(name, 255) && !isBlank(name);
}

// Inclusive at both ends: 0 and 3600 are accepted.
bool isValidDelay(double seconds) {
    return std::isfinite(seconds) && seconds >= 0 && seconds <= maximumDelay;
}

// Holds one check per criterion kind, with the same overload set as the matcher. std::visit needs
// every alternative handled, so a new kind needs a branch in both.
struct Validity {
    bool operator()(const TriggerCriterion::Application& c) const {
        // Length is counted in grapheme clusters. The bundle ID must be non-empty, but unlike
        // labels it is not tested for blankness.
        return !c.bundleID.empty() && characterCount(c.bundleID) <= 255;
    }
    bool operator()(const TriggerCriterion::Process& c) const {
        return !c.name.empty() && characterCount(c.name) <= 1024;
    }
    bool operator()(const TriggerCriterion::ProcessInstance& c) const {
        // Needs a positive pid and a non-zero start time.
        return c.identity.pid > 0 && c.identity.startedAtMicroseconds != 0;
    }
    bool operator()(const TriggerCriterion::Schedule& c) const { return c.schedule.isValid(); }
    bool operator()(const TriggerCriterion::Power&) const { return true; }
    bool operator()(const TriggerCriterion::Battery& c) const {
        // Window within 0 to 100 with minimum <= maximum; a single-value window such as 20 to 20
        // is valid.
        return 0 <= c.minimum && c.minimum <= c.maximum && c.maximum <= 100;
    }
    bool operator()(const TriggerCriterion::Displays& c) const {
        return 0 <= c.minimum && c.minimum <= c.maximum && c.maximum <= 32;
    }
    bool operator()(const TriggerCriterion::Mirrored&) const { return true; }
    // The address text is valid exactly when AddressRange can parse it, which is the same parse
    // the matcher uses.
    bool operator()(const TriggerCriterion::Network& c) const {
        return AddressRange::from(c.address).has_value();
    }
    bool operator()(const TriggerCriterion::Gateway& c) const {
        return AddressRange::from(c.address).has_value();
    }
    bool operator()(const TriggerCriterion::DNS& c) const {
        return AddressRange::from(c.address).has_value();
    }
    // SSIDs are byte strings of 1 to 32 bytes.
    bool operator()(const TriggerCriterion::WiFi& c) const { return !c.ssid.empty() && c.ssid.size() <= 32; }
    bool operator()(const TriggerCriterion::Volume& c) const {
        // Only absolute paths are accepted, since standardizedVolumePath returns a relative path
        // unchanged.
        return !c.path.empty() && c.path.front() == '/' && characterCount(c.path) <= 1024 &&
               !containsNUL(c.path);
    }
    bool operator()(const TriggerCriterion::AudioOutput& c) const {
        return !isBlank(c.uid) && characterCount(c.uid) <= 1024 && !containsNUL(c.uid) &&
               isValidLabel(c.name);
    }
    bool operator()(const TriggerCriterion::USB& c) const {
        return c.device.isValid() && isValidLabel(c.name);
    }
    bool operator()(const TriggerCriterion::Bluetooth& c) const {
        // The device must be present, because the matcher never matches a condition without one.
        return c.device.has_value() && isValidLabel(c.name);
    }
    bool operator()(const TriggerCriterion::CPU& c) const { return 0 <= c.percent && c.percent <= 100; }
    bool operator()(const TriggerCriterion::NetworkThroughput& c) const {
        return 0 <= c.kilobytesPerSecond && c.kilobytesPerSecond <= maximumKilobytesPerSecond;
    }
    bool operator()(const TriggerCriterion::DiskThroughput& c) const {
        return 0 <= c.kilobytesPerSecond && c.kilobytesPerSecond <= maximumKilobytesPerSecond;
    }
    bool operator()(const TriggerCriterion::Idle& c) const {
        // The same ten-year ceiling that the matcher applies to idle readings.
        return std::isfinite(c.seconds) && 0 <= c.seconds && c.seconds <= longestIdleSeconds;
    }
};

} // namespace

bool TriggerCriterion::isValid() const {
    return std::visit(Validity{}, payload);
}

std::optional<std::string> TriggerRule::validationMessage() const {
    // The checks follow the order of TriggerRuleMessages and return at the first failure, so a
    // blank name with no criteria reports only the name message.
    if (!isBoundedText(name, maximumNameLength) || isBlank(name))
        return std::string(TriggerRuleMessages::name);
    if (criteria.empty() || criteria.size() > maximumCriteria)
        return std::string(TriggerRuleMessages::criteriaCount);
    if (!isValidDelay(dwellSeconds) || !isValidDelay(graceSeconds))
        return std::string(TriggerRuleMessages::delays);
    // Every bad condition yields the one shared message, not a per-criterion one.
    for (const auto& criterion : criteria)
        if (!criterion.isValid())
            return std::string(TriggerRuleMessages::conditions);
    return std::nullopt;
}

} // namespace oculant
