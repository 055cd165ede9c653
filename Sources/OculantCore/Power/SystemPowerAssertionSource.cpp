/*
 * Lists power assertions per process by joining the assertion table's listing with logind's
 * blocking idle and sleep inhibitors, and derives system-wide levels the same way. Both queries
 * share the inhibitor list, which is fetched once per source on first use. A failed table listing
 * gives an empty map.
 */
#include "OculantCore/Power/SystemPowerAssertionSource.h"

#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/PowerManagement/AssertionTable.h"

#include <climits>
#include <set>
#include <string_view>

namespace oculant {

namespace {

// The assertion type a logind "what" keeps, or nothing for kinds that keep nothing awake.
std::optional<std::string> assertionTypeOf(std::string_view what) {
    if (what == "idle")
        return "PreventUserIdleSystemSleep";
    if (what == "sleep")
        return "PreventSystemSleep";
    return std::nullopt;
}

} // namespace

SystemPowerAssertionSource::SystemPowerAssertionSource(const std::filesystem::path& runtimeDirectory,
                                                       BusAddresses buses)
    : m_ownedSystem(std::make_shared<AssertionTable>(AssertionTable::defaultDirectory(runtimeDirectory))),
      m_system(m_ownedSystem.get()),
      m_listInhibitors([buses = std::move(buses)] { return LogindInhibitors::list(buses); }) {}

SystemPowerAssertionSource::SystemPowerAssertionSource(PowerAsserting& system, InhibitorListing inhibitors)
    : m_system(&system), m_listInhibitors(std::move(inhibitors)) {}

// A missing lister or a failed listing caches an empty list, so logind is asked at most once.
const std::vector<LogindInhibitor>& SystemPowerAssertionSource::inhibitors() const {
    if (!m_inhibitors) {
        auto listed = m_listInhibitors ? m_listInhibitors() : std::nullopt;
        m_inhibitors = listed.value_or(std::vector<LogindInhibitor>{});
    }
    return *m_inhibitors;
}

void SystemPowerAssertionSource::addInhibitors(std::map<std::int32_t, std::vector<JSON>>& byProcess,
                                               const std::vector<LogindInhibitor>& inhibitors) {
    // Taken before any inhibitor is added, so only processes that came from the table are skipped.
    std::set<std::int32_t> ours;
    for (const auto& [pid, assertions] : byProcess)
        ours.insert(pid);
    for (const LogindInhibitor& inhibitor : inhibitors) {
        // A pid above INT32_MAX can't be a key of the map.
        if (inhibitor.mode != "block" || inhibitor.pid > static_cast<std::uint32_t>(INT32_MAX))
            continue;
        const auto pid = static_cast<std::int32_t>(inhibitor.pid);
        if (ours.count(pid))
            continue;
        std::string name = inhibitor.who;
        // Who "player" and why "video" give "player: video"; an empty why gives "player", and an
        // empty who gives "video".
        if (!inhibitor.why.empty())
            name += (name.empty() ? "" : ": ") + inhibitor.why;
        std::set<std::string> types; // "idle:idle" is still one lock
        // Splits "what" at each ':'; "idle:sleep:shutdown" adds two entries and "shutdown" alone
        // adds none.
        for (std::string_view what = inhibitor.what; !what.empty();) {
            const auto end = what.find(':');
            if (const auto type = assertionTypeOf(what.substr(0, end)); type && types.insert(*type).second) {
                JSON properties = JSON::object();
                properties["AssertType"] = *type;
                properties["AssertName"] = name;
                byProcess[pid].push_back(std::move(properties));
            }
            what = end == std::string_view::npos ? std::string_view() : what.substr(end + 1);
        }
    }
}

std::map<std::int32_t, std::vector<JSON>> SystemPowerAssertionSource::assertionsByProcess() const {
    auto listing = m_system->copyAssertionsByProcess().value_or(std::map<std::int32_t, std::vector<JSON>>{});
    // A process's list counts only when every item is a property object.
    for (auto& [pid, assertions] : listing) {
        for (const JSON& properties : assertions) {
            // The process stays as a key with an empty list, so addInhibitors still skips that
            // process's locks.
            if (!properties.is_object()) {
                assertions.clear();
                break;
            }
        }
    }
    addInhibitors(listing, inhibitors());
    return listing;
}

std::map<std::string, std::int64_t> SystemPowerAssertionSource::assertionStatus() const {
    auto status = m_system->copyAssertionsStatus().value_or(std::map<std::string, std::int64_t>{});
    // Another process's lock keeps its type on system-wide.
    std::map<std::int32_t, std::vector<JSON>> others;
    // Each table process enters with an empty list, so addInhibitors adds entries only for other
    // processes, each with an AssertType.
    if (const auto listing = m_system->copyAssertionsByProcess()) {
        for (const auto& [pid, assertions] : *listing)
            others[pid];
    }
    addInhibitors(others, inhibitors());
    for (const auto& [pid, assertions] : others) {
        for (const JSON& properties : assertions)
            status[properties.at("AssertType").get<std::string>()] = 1;
    }
    return status;
}

} // namespace oculant
