#pragma once

#include "OculantCore/Power/PowerAssertionReport.h"
#include "OculantPlatform/Foundation/UUID.h"
#include "OculantPlatform/PowerManagement/BusAddresses.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace oculant {

// The Why Awake page's snapshot: the application's own reasons and every power assertion the
// system reports, the application's first. It changes only when `open` is called.
class InspectorContent {
public:
    static constexpr const char* reasonsEyebrow = "OCULANT AWAKE REASONS";
    static constexpr const char* assertionsEyebrow = "SYSTEM POWER LOCKS";
    static constexpr const char* noAssertions = "No power assertions reported.";
    static constexpr const char* oursMark = "Oculant";
    static constexpr const char* explanation =
        "Apps can ask the system to stay awake. This list shows those requests when you open this page. Closed-lid "
        "settings and other system behavior can also affect sleep. Change another app's requests in that app.";

    struct Row {
        UUID id;
        PowerAssertionEntry entry;
    };
    struct Reason {
        UUID id;
        std::string label;
    };
    using Read = std::function<PowerAssertionReport()>;

    explicit InspectorContent(Read read);
    // The system's report (the user's assertion table in the shared `runtimeDirectory`, the
    // simulated Mac's root or the user's runtime folder, and logind on the system bus of `buses`),
    // with `appPID`'s marked ours.
    static Read systemReport(std::int32_t appPID, std::filesystem::path runtimeDirectory, BusAddresses buses);

    // Replaces both lists: the given labels in order, then one read of the report, its own
    // entries first, each part in report order. Every row and reason gets a new id.
    void open(const std::vector<std::string>& reasons);

    const std::vector<Row>& rows() const { return m_rows; }
    const std::vector<Reason>& reasons() const { return m_reasons; }

    // A row's title: the process name, or "Unknown process".
    static std::string title(const PowerAssertionEntry& entry);
    // "PID <pid> · <type>", a line break, then the assertion's name or "Unnamed request".
    static std::string detail(const PowerAssertionEntry& entry);

private:
    std::vector<Row> m_rows;
    std::vector<Reason> m_reasons;
    Read m_read;
};

} // namespace oculant
