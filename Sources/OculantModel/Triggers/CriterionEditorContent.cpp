/*
 * Turns the condition editor's inputs into whole conditions and its pickers and menus into display
 * strings. Each function is pure: it reads the shown or stored value and returns a new one, which
 * the editor then stores or shows.
 */
#include "OculantModel/Triggers/CriterionEditorContent.h"

#include <algorithm>

namespace oculant::CriterionEditorContent {

// Worked example: shown 20...40 with a new minimum of 60 gives 60...60, and with 10 gives 10...40.
// The 0...100 range is not enforced here, so values arrive as the stepper clamps them.
TriggerCriterion batteryMinimum(const TriggerCriterion::Battery& shown, std::int64_t minimum) {
    return TriggerCriterion::Battery{minimum, std::max(minimum, shown.maximum)};
}

// Shown 20...40 with a new maximum of 10 gives 10...10, and with 70 gives 20...70.
TriggerCriterion batteryMaximum(const TriggerCriterion::Battery& shown, std::int64_t maximum) {
    return TriggerCriterion::Battery{std::min(shown.minimum, maximum), maximum};
}

// Only the bounds move; externalOnly is carried over from the shown condition.
TriggerCriterion displaysMinimum(const TriggerCriterion::Displays& shown, std::int64_t minimum) {
    return TriggerCriterion::Displays{minimum, std::max(minimum, shown.maximum), shown.externalOnly};
}

TriggerCriterion displaysMaximum(const TriggerCriterion::Displays& shown, std::int64_t maximum) {
    return TriggerCriterion::Displays{std::min(shown.minimum, maximum), maximum, shown.externalOnly};
}

// Every kind except gateway and DNS falls to the default, so network and any unrelated kind both
// produce a Network condition.
TriggerCriterion address(TriggerKind kind, std::string text) {
    switch (kind) {
    case TriggerKind::gateway:
        return TriggerCriterion::Gateway{std::move(text)};
    case TriggerKind::dns:
        return TriggerCriterion::DNS{std::move(text)};
    default:
        return TriggerCriterion::Network{std::move(text)};
    }
}

// The match compares the whole identity, so a listed process that merely reuses the stored pid
// still yields the ended row. A pid of 0 means nothing has been chosen yet, for example 812
// unlisted gives "PID 812 (ended)".
std::optional<std::string> processSelectionRow(const ProcessIdentity& stored, const std::vector<NativeProcess>& listed) {
    if (std::any_of(listed.begin(), listed.end(), [&](const NativeProcess& entry) { return entry.identity == stored; }))
        return std::nullopt;
    if (stored.pid == 0)
        return "Choose a process";
    return "PID " + std::to_string(stored.pid) + " (ended)";
}

std::optional<std::string> audioSelectionRow(const TriggerCriterion::AudioOutput& stored,
                                             const std::vector<NativeAudioOutput>& listed) {
    // Outputs match by uid alone, so a listed output with a changed name still counts as present
    // and no extra row appears.
    if (std::any_of(listed.begin(), listed.end(), [&](const NativeAudioOutput& entry) { return entry.uid == stored.uid; }))
        return std::nullopt;
    if (stored.uid.empty())
        return "Choose an output";
    return stored.name + " (unavailable)";
}

std::optional<std::string> usbSelectionRow(const TriggerCriterion::USB& stored,
                                           const std::vector<NativeUSBDevice>& listed) {
    if (std::any_of(listed.begin(), listed.end(),
                    [&](const NativeUSBDevice& entry) { return entry.identity == stored.device; }))
        return std::nullopt;
    // An invalid identity stands for no choice, checked only after the list search fails.
    if (!stored.device.isValid())
        return "Choose a USB device";
    return stored.name + " (not connected)";
}

std::string processRow(const NativeProcess& process) {
    return process.name + " (" + std::to_string(process.id) + ")";
}

std::string_view usbHelp(const USBDeviceIdentity& stored) {
    // Only the optional's presence decides, not its content.
    return stored.serialNumber ? usbSerialHelp : usbModelHelp;
}

std::vector<std::string> volumeMenu(const std::optional<std::set<std::string>>& mounted) {
    // A missing result and an empty set both give an empty menu, so the caller cannot tell them
    // apart from this value.
    if (!mounted)
        return {};
    // A set of std::string is already in plain byte order.
    return {mounted->begin(), mounted->end()};
}

} // namespace oculant::CriterionEditorContent
