/*
 * Fills the Advanced page from the model: status rows from the native assertion types and the
 * engine's power state, and a diagnostics export. The export encodes a successful control reply
 * carrying the engine snapshot and the attention text. A failed write becomes the model's message
 * instead of an exception.
 */
#include "OculantModel/Settings/AdvancedContent.h"
#include "OculantPlatform/Foundation/FileErrorText.h"

#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantModel/AppModel.h"
#include "OculantModel/Features/StatusPresentation.h"

namespace oculant {

std::vector<AdvancedContent::Row> AdvancedContent::rows(const std::set<std::string>& activeTypes,
                                                        const PowerState& power) {
    std::string types;
    // For example, {"B", "A"} gives "A, B"; an empty set leaves the value as an empty string.
    for (const auto& type : activeTypes) // std::set: ascending string order
        types += (types.empty() ? "" : ", ") + type;
    // Only an absent battery percentage reads "Not available"; a level of 0 still shows "0%".
    return {
        {"Active power assertions", types},
        {"Power source", power.onBattery ? "Battery" : "Power adapter"},
        {"Battery", power.batteryPercent ? std::to_string(*power.batteryPercent) + "%" : "Not available"},
    };
}

std::vector<AdvancedContent::Row> AdvancedContent::rows(const AppModel& model) {
    return rows(model.status().nativeAssertionTypes(), model.engine().power());
}

std::string AdvancedContent::diagnostics(const AppModel& model) {
    ControlResponse response;
    response.ok = true;
    response.snapshot = model.engine().snapshot();
    response.message = model.status().attention();
    return WireJSON::encode(response);
}

void AdvancedContent::exportDiagnostics(AppModel& model, const std::filesystem::path& destination,
                                        const StatisticsContent::FileWriter& write) {
    try {
        // The diagnostics are built inside the try, so an encoding failure becomes the message
        // just as a write failure does.
        write(destination, diagnostics(model));
    } catch (const std::exception& error) {
        model.setMessage(failureText(error));
    }
}

} // namespace oculant
