#pragma once

#include "OculantCore/Holds/PowerState.h"
#include "OculantModel/Settings/StatisticsContent.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace oculant {

class AppModel;

// The Advanced page without widgets: the raw state behind keeping awake, and the diagnostics
// export (the current holds and attention text as one control reply).
struct AdvancedContent {
    static constexpr const char* eyebrow = "DIAGNOSTICS";
    static constexpr const char* exportTitle = "Export current state";
    static constexpr const char* exportDetail =
        "Includes current reason labels and awake state. Review labels before sharing.";
    static constexpr const char* exportButtonTitle = "Export\u2026";
    static constexpr const char* exportFileName = "Oculant-diagnostics.json";

    struct Row {
        std::string title;
        std::string value;
        friend bool operator==(const Row&, const Row&) = default;
    };
    // The rows above the export: the assertion types (sorted, ", "), the power source and the
    // battery level.
    static std::vector<Row> rows(const std::set<std::string>& activeTypes, const PowerState& power);
    static std::vector<Row> rows(const AppModel& model);

    // One line of wire JSON: ok, the engine's holds and pause flag now, the attention text.
    static std::string diagnostics(const AppModel& model);
    // Writes the diagnostics to `destination` (atomically, mode 0600); a failure, a failed mode
    // change included, becomes the model's message. A success shows nothing.
    static void exportDiagnostics(AppModel& model, const std::filesystem::path& destination,
                                  const StatisticsContent::FileWriter& write = writeFileAtomically);
};

} // namespace oculant
