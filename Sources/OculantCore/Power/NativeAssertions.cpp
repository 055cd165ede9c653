/*
 * Keeps at most one power assertion per type in the assertion table in step with the holds, and
 * mirrors each held assertion with a system lock of the same kind. synchronize drives it: for each
 * type it picks the qualifying holds, then releases, refreshes or creates the assertion and
 * records its id in m_assertions. updateLocks then compares m_assertions with m_locked to take or
 * let go of locks. releaseAll and the destructor empty m_assertions before calling updateLocks,
 * which is how every lock gets let go.
 */
#include "OculantCore/Power/NativeAssertions.h"

#include "OculantCore/Power/PowerAssertionError.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/PowerManagement/AssertionTable.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace oculant {

// m_ownedSystem is declared before m_system, so the table exists before the reference to it is
// bound.
NativeAssertions::NativeAssertions(const std::filesystem::path& runtimeDirectory,
                                   std::shared_ptr<IdleInhibiting> inhibitors)
    : m_ownedSystem(std::make_unique<AssertionTable>(AssertionTable::defaultDirectory(runtimeDirectory))),
      m_ownedInhibitors(std::move(inhibitors)), m_system(*m_ownedSystem),
      m_inhibitors(m_ownedInhibitors.get()) {}

// Owns nothing, and a null inhibitors makes updateLocks do nothing.
NativeAssertions::NativeAssertions(PowerAsserting& system, IdleInhibiting* inhibitors)
    : m_system(system), m_inhibitors(inhibitors) {}

NativeAssertions::~NativeAssertions() {
    // With the map empty, updateLocks sees no type as held and lets go of every lock this adapter
    // took, while the table's assertions stay.
    m_assertions.clear(); // the assertions themselves stay until their timeout
    updateLocks();
}

void NativeAssertions::updateLocks(const std::map<std::string, std::string>& reasons) {
    if (!m_inhibitors)
        return;
    for (const std::string_view typeView : {systemSleepType, displaySleepType}) {
        const std::string type(typeView);
        const InhibitKind kind = type == systemSleepType ? InhibitKind::systemSleep : InhibitKind::displaySleep;
        // m_locked records which locks were taken, so each lock is retained once and released once
        // however often synchronize runs.
        const bool held = m_assertions.count(type) > 0;
        const bool locked = m_locked.count(type) > 0;
        if (held && !locked) {
            const auto reason = reasons.find(type);
            // The reason is the first qualifying hold's label from synchronize, or empty when
            // called with the default argument.
            m_inhibitors->retain(kind, reason != reasons.end() ? reason->second : std::string());
            m_locked.insert(type);
        } else if (!held && locked) {
            m_inhibitors->release(kind);
            m_locked.erase(type);
        }
    }
}

std::set<std::string> NativeAssertions::activeTypes() const {
    std::set<std::string> types;
    for (const auto& [type, assertion] : m_assertions) {
        // A recorded assertion counts only while the system still returns properties for it, so
        // one that lapsed by its timeout is left out.
        if (m_system.copyProperties(assertion))
            types.insert(type);
    }
    return types;
}

namespace {

// `text` cut to at most `limit` bytes at a character's start, with an ellipsis where it was cut.
std::string clipped(const std::string& text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    static constexpr std::string_view ellipsis = "\u2026";
    // Leaves room for the three-byte UTF-8 ellipsis, then steps back over continuation bytes
    // (10xxxxxx) so the cut falls before a character's first byte; with a limit of 4096, a
    // 5000-byte text is cut at byte 4093 or a little before.
    std::size_t end = limit - ellipsis.size();
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end) + std::string(ellipsis);
}

} // namespace

std::string NativeAssertions::details(const std::vector<const Hold*>& qualifying) {
    // The first labels that fit, then how many holds they leave out: the assertion record is
    // bounded, and a list of thousands of holds must never keep the assertion from being held.
    std::string details;
    std::size_t listed = 0;
    for (const Hold* hold : qualifying) {
        const std::string label = clipped(hold->label, maximumLabelBytes);
        const std::size_t grown = details.size() + (listed > 0 ? 2 : 0) + label.size();
        // The first label is always listed; 25 short labels give the first 20, then ", and 5
        // more".
        if (listed == maximumDetailLabels || (listed > 0 && grown > maximumDetailBytes))
            break;
        if (listed > 0)
            details += ", ";
        details += label;
        ++listed;
    }
    if (listed < qualifying.size())
        details += ", and " + std::to_string(qualifying.size() - listed) + " more";
    return details;
}

double NativeAssertions::timeout(const std::vector<const Hold*>& qualifying, Date now) {
    std::optional<double> longest;
    for (const Hold* hold : qualifying) {
        // One hold without an expiry makes the whole type indefinite, so the search stops here.
        if (!hold->expiry)
            return maximumTimeout;
        const double remaining = hold->expiry->since(now);
        longest = longest ? std::max(*longest, remaining) : remaining;
    }
    // Holds ending in 30 and 200 seconds give 90; one ending in 0.2 seconds, or already past,
    // gives 1.
    return std::min(maximumTimeout, std::max(minimumTimeout, longest.value_or(minimumTimeout)));
}

void NativeAssertions::synchronize(const std::vector<Hold>& holds, Date now) {
    std::map<std::string, std::string> reasons; // the first qualifying hold's label, by type
    for (const std::string_view typeView : {systemSleepType, displaySleepType}) {
        const std::string type(typeView);

        // 1. The qualifying holds, in the given order.
        std::vector<const Hold*> qualifying;
        for (const Hold& hold : holds) {
            // Every hold qualifies for system sleep; only holds with displayAwake qualify for
            // display sleep.
            if (type == systemSleepType || hold.displayAwake)
                qualifying.push_back(&hold);
        }

        // 2. None: release the type's assertion.
        const auto existing = m_assertions.find(type);
        if (qualifying.empty()) {
            if (existing != m_assertions.end()) {
                const AssertionID assertion = existing->second;
                m_assertions.erase(existing);
                m_system.release(assertion);
            }
            continue;
        }

        // 3. Name, details and timeout.
        const std::string name = "Oculant: " + clipped(qualifying.front()->label, maximumLabelBytes);
        const std::string details = NativeAssertions::details(qualifying);
        const double seconds = timeout(qualifying, now);
        reasons[type] = qualifying.front()->label;

        // 4. Refresh the assertion held, or drop it when the system no longer knows it.
        if (existing != m_assertions.end()) {
            const AssertionID assertion = existing->second;
            JSON refreshed = JSON::object();
            refreshed[std::string(assertionKey::timeoutSeconds)] = seconds;
            refreshed[std::string(assertionKey::name)] = name;
            refreshed[std::string(assertionKey::details)] = details;
            // When the refresh fails, the id is released and its record erased so that step 5
            // creates a fresh assertion.
            if (m_system.setProperties(assertion, refreshed) == assertionReturn::success)
                continue;
            m_system.release(assertion);
            m_assertions.erase(existing);
        }

        // 5. Create a new one.
        JSON properties = JSON::object();
        properties[std::string(assertionKey::type)] = type;
        properties[std::string(assertionKey::level)] = assertionKey::levelOn;
        properties[std::string(assertionKey::name)] = name;
        properties[std::string(assertionKey::details)] = details;
        properties[std::string(assertionKey::timeoutSeconds)] = seconds;
        // Releasing on timeout is what lets an assertion lapse when no synchronize refreshes it.
        properties[std::string(assertionKey::timeoutAction)] =
            std::string(assertionKey::timeoutActionRelease);
        AssertionID created = 0;
        const std::int32_t status = m_system.createWithProperties(properties, created);
        if (status != assertionReturn::success) {
            // Releases the assertions of both types and their locks before throwing, so a failure
            // leaves nothing held.
            releaseAll();
            throw PowerAssertionError(status);
        }
        m_assertions[type] = created;
    }
    // Reached only when every type succeeded.
    updateLocks(reasons);
}

void NativeAssertions::releaseAll() {
    for (const auto& [type, assertion] : m_assertions)
        m_system.release(assertion);
    m_assertions.clear();
    updateLocks();
}

} // namespace oculant
