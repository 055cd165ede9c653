#pragma once

#include "OculantCore/Activity/NativeAudioOutput.h"
#include "OculantCore/Activity/NativeUSBDevice.h"
#include "OculantCore/Activity/ProcessCatalog.h"
#include "OculantCore/Triggers/TriggerCriterion.h"
#include "OculantServices/Triggers/TriggerKind.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// What the condition editor's blocks show and write, without widgets. Every write is a whole
// condition of the same kind; the two range steppers keep their pair ordered.
namespace CriterionEditorContent {

// Battery (0...100) and display-count (0...32) steppers: a new minimum lifts the maximum to it,
// a new maximum lowers the minimum to it.
TriggerCriterion batteryMinimum(const TriggerCriterion::Battery& shown, std::int64_t minimum);
TriggerCriterion batteryMaximum(const TriggerCriterion::Battery& shown, std::int64_t maximum);
TriggerCriterion displaysMinimum(const TriggerCriterion::Displays& shown, std::int64_t minimum);
TriggerCriterion displaysMaximum(const TriggerCriterion::Displays& shown, std::int64_t maximum);

// The address block is shared by three kinds: typing keeps the kind that is being edited.
TriggerCriterion address(TriggerKind kind, std::string text);

// The first row of a device picker while the stored value is not among the listed entries:
// "PID <pid> (ended)" / "Choose a process", "<name> (unavailable)" / "Choose an output",
// "<name> (not connected)" / "Choose a USB device". Nothing when a listed entry serves.
std::optional<std::string> processSelectionRow(const ProcessIdentity& stored, const std::vector<NativeProcess>& listed);
std::optional<std::string> audioSelectionRow(const TriggerCriterion::AudioOutput& stored,
                                             const std::vector<NativeAudioOutput>& listed);
std::optional<std::string> usbSelectionRow(const TriggerCriterion::USB& stored,
                                           const std::vector<NativeUSBDevice>& listed);
// A process row: "<name> (<pid>)".
std::string processRow(const NativeProcess& process);
// The help of the USB block: by serial number when the stored identity has one (even empty).
std::string_view usbHelp(const USBDeviceIdentity& stored);

// The mounted-volume menu: the paths in plain byte order (no result counts as none).
std::vector<std::string> volumeMenu(const std::optional<std::set<std::string>>& mounted);

// The block texts.
inline constexpr std::string_view condition = "Condition";
inline constexpr std::string_view bundleIdentifier = "Bundle identifier";
inline constexpr std::string_view chooseApp = "Choose app\u2026";
inline constexpr std::string_view onlyWhileFrontmost = "Only while frontmost";
inline constexpr std::string_view processName = "Executable name or full path";
inline constexpr std::string_view processHelp =
    "Exact name, such as make, or a full executable path. Ends when the last matching process exits.";
inline constexpr std::string_view source = "Source";
inline constexpr std::string_view powerAdapter = "Power adapter";
inline constexpr std::string_view battery = "Battery";
inline constexpr std::string_view process = "Process";
inline constexpr std::string_view refreshProcesses = "Refresh processes";
inline constexpr std::string_view processInstanceHelp =
    "Tracks this process instance. A future process with the same PID won't match.";
inline constexpr std::string_view mirrored = "Displays are mirrored";
inline constexpr std::string_view ignoreBuiltIn = "Ignore built-in display";
inline constexpr std::string_view addressField = "IPv4, IPv6 or CIDR range";
inline constexpr std::string_view addressHelp = "Uses network configuration without Location permission.";
inline constexpr std::string_view mountPath = "Mount path";
inline constexpr std::string_view chooseVolume = "Choose mounted volume";
inline constexpr std::string_view noVolumes = "No mounted volumes available";
inline constexpr std::string_view volumeHelp =
    "Matches the exact mount path, including a disk image or network volume. Doesn't read or write its files.";
inline constexpr std::string_view soundOutput = "Sound output";
inline constexpr std::string_view refreshOutputs = "Refresh outputs";
inline constexpr std::string_view audioHelp =
    "Matches the Mac\u2019s selected sound output. It doesn\u2019t require audio to be playing.";
inline constexpr std::string_view usbDevice = "USB device";
inline constexpr std::string_view refreshDevices = "Refresh devices";
inline constexpr std::string_view usbSerialHelp =
    "Matches this device by its serial number, including after reconnecting to another port.";
inline constexpr std::string_view usbModelHelp =
    "Without a serial number, this matches any connected device of the same model.";
inline constexpr std::string_view cpuLoad = "CPU load";
inline constexpr std::string_view atLeast = "At least";
inline constexpr std::string_view atMost = "At most";
inline constexpr std::string_view cpuHelp =
    "System-wide CPU use, sampled every five seconds. Use 30 seconds of dwell to avoid short spikes.";
inline constexpr std::string_view networkThroughput = "Network throughput";
inline constexpr std::string_view networkThroughputHelp =
    "Combined received and sent bytes on active non-loopback interfaces. 1 KB = 1,000 bytes. VPN traffic may "
    "count on both tunnel and physical interfaces. Sampled every five seconds; use dwell and grace to filter "
    "bursts.";
inline constexpr std::string_view diskThroughput = "Disk throughput";
inline constexpr std::string_view diskThroughputHelp =
    "Combined read and write bytes across block devices, including other apps. Virtual devices may also count on "
    "their backing drive. 1 KB = 1,000 bytes. Sampled every five seconds; use dwell and grace to filter bursts.";
inline constexpr std::string_view kilobytesPerSecond = "KB/s";
inline constexpr std::string_view idleTime = "Idle time";
inline constexpr std::string_view minutesSinceInput = "Minutes since last input";
inline constexpr std::string_view minutes = "Minutes";
inline constexpr std::string_view idleHelp = "Quartz session idle time, checked every five seconds. This reads "
                                             "elapsed time without recording input or changing presence.";

} // namespace CriterionEditorContent

} // namespace oculant
