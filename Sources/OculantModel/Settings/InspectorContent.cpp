/*
 * Holds the Why Awake page's snapshot, which only open fills: the reasons passed in, then one call
 * of the injected Read. systemReport builds that Read over the system's assertion source.
 */
#include "OculantModel/Settings/InspectorContent.h"

#include "OculantCore/Power/AssertionInspector.h"
#include "OculantCore/Power/SystemPowerAssertionSource.h"
#include "OculantPlatform/Foundation/InertText.h"

namespace oculant {

InspectorContent::InspectorContent(Read read) : m_read(std::move(read)) {}

InspectorContent::Read InspectorContent::systemReport(std::int32_t appPID, std::filesystem::path runtimeDirectory,
                                                      BusAddresses buses) {
    // The closure keeps its own copies of the pid, folder and bus addresses, so each read queries
    // afresh with the same arguments.
    return [appPID, runtimeDirectory = std::move(runtimeDirectory), buses = std::move(buses)] {
        return AssertionInspector::report(appPID, SystemPowerAssertionSource(runtimeDirectory, buses));
    };
}

void InspectorContent::open(const std::vector<std::string>& reasons) {
    m_reasons.clear();
    // Each label passes through inertText before it is shown.
    for (const auto& label : reasons)
        m_reasons.push_back({UUID::random(), inertText(label)});
    const PowerAssertionReport report = m_read();
    m_rows.clear();
    // Two passes, first ours and then the rest, keep report order within each part. For entries A
    // (other), B (ours) and C (other), the rows come out B, A, C.
    for (const bool ours : {true, false})
        for (const auto& entry : report.assertions)
            if (entry.ours == ours)
                m_rows.push_back({UUID::random(), entry});
}

std::string InspectorContent::title(const PowerAssertionEntry& entry) {
    return entry.processName.value_or("Unknown process");
}

std::string InspectorContent::detail(const PowerAssertionEntry& entry) {
    // For example, an entry with pid 412, type "idle" and no name gives "PID 412 · idle", a line
    // break, then "Unnamed request".
    return "PID " + std::to_string(entry.pid) + " \u00b7 " + entry.type + "\n" + entry.name.value_or("Unnamed request");
}

} // namespace oculant
