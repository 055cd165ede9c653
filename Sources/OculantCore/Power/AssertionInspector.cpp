/*
 * Builds a report of power assertions from a source's per-process property objects. Each assertion
 * becomes one entry tagged with its process's name and whether the pid is the application's. The
 * entries are then sorted, and the source's status summary is attached.
 */
#include "OculantCore/Power/AssertionInspector.h"

#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Processes/RunningProcess.h"

#include <algorithm>
#include <tuple>

namespace oculant {

std::optional<std::string> AssertionInspector::processName(std::int32_t pid) {
    return RunningProcess::name(pid);
}

PowerAssertionReport AssertionInspector::report(std::optional<std::int32_t> appPID,
                                                const PowerAssertionSource& source,
                                                const ProcessNameLookup& processName) {
    PowerAssertionReport report;
    report.appPID = appPID;
    for (const auto& [pid, assertions] : source.assertionsByProcess()) {
        // Processes with an empty list are skipped before the name lookup, so they cost no lookup
        // and add no entry.
        if (assertions.empty())
            continue;
        // The name is looked up once per process and shared by all of its entries.
        const auto name = processName(pid);
        // Without an appPID, no entry is marked ours.
        const bool ours = appPID && *appPID == pid;
        for (const JSON& properties : assertions) {
            PowerAssertionEntry entry;
            entry.pid = pid;
            entry.processName = name;
            entry.ours = ours;
            // Stays "Unknown" when the properties are not an object or AssertType is missing or
            // not a string.
            entry.type = "Unknown";
            if (properties.is_object()) {
                if (const auto type = properties.find("AssertType");
                    type != properties.end() && type->is_string())
                    entry.type = type->get<std::string>();
                // An empty AssertName leaves name absent, so it sorts exactly like a missing name.
                if (const auto assertName = properties.find("AssertName");
                    assertName != properties.end() && assertName->is_string() &&
                    !assertName->get_ref<const std::string&>().empty())
                    entry.name = assertName->get<std::string>();
            }
            report.assertions.push_back(std::move(entry));
        }
    }
    // std::string compares bytewise, which for UTF-8 is the order of Unicode scalar values.
    std::stable_sort(report.assertions.begin(), report.assertions.end(),
                     [](const PowerAssertionEntry& a, const PowerAssertionEntry& b) {
                         // The conditional yields a temporary string, and binding it to a const
                         // reference keeps it alive for the comparison.
                         const std::string& nameA = a.name ? *a.name : std::string();
                         const std::string& nameB = b.name ? *b.name : std::string();
                         // Example: two entries of pid 7 with the same type, one unnamed and one
                         // named "build", put the unnamed one first because "" sorts before
                         // "build". Full ties keep the source's order because the sort is stable.
                         return std::tie(a.pid, a.type, nameA) < std::tie(b.pid, b.type, nameB);
                     });
    report.summary = source.assertionStatus();
    return report;
}

} // namespace oculant
