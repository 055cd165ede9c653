#pragma once

#include "OculantCore/Activity/NativeAudioOutput.h"
#include "OculantCore/Activity/NativeUSBDevice.h"
#include "OculantCore/Activity/ProcessCatalog.h"
#include "OculantServices/Bluetooth/NativeBluetoothDevice.h"
#include "OculantServices/WiFi/WiFiCatalog.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace oculant {

class AppModel;
class ApplicationChoosing;
class BluetoothAccess;
class UrlOpening;
class WiFiAccess;

// What the condition editors read on demand and open. Each reader takes one fresh look; a
// missing reader reads nothing, a missing access model or opener leaves its controls out.
struct TriggerEditorServices {
    // Running processes in picker order.
    std::function<std::vector<NativeProcess>()> processes;
    std::function<std::optional<std::set<std::string>>()> mountedVolumes;
    std::function<std::optional<std::vector<NativeAudioOutput>>()> audioOutputs;
    std::function<std::optional<std::vector<NativeUSBDevice>>()> usbDevices;
    std::shared_ptr<WiFiAccess> wifi;
    std::function<std::optional<WiFiCatalog::SSIDs>()> wifiNames;
    std::shared_ptr<BluetoothAccess> bluetooth;
    std::function<std::optional<std::vector<NativeBluetoothDevice>>()> bluetoothDevices;
    std::shared_ptr<UrlOpening> urlOpener;
    std::shared_ptr<ApplicationChoosing> applications;
    // The locale weekday names are shown in (the user's calendar's); none: the root locale's.
    std::optional<std::string> locale;

    // The model's trigger sources and access models, the paired-device catalog, the user's
    // locale for names and weekdays, and the given opener and chooser.
    static TriggerEditorServices of(const std::shared_ptr<AppModel>& model, std::shared_ptr<UrlOpening> urlOpener,
                                    std::shared_ptr<ApplicationChoosing> applications);
};

} // namespace oculant
