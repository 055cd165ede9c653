/*
 * Builds the readers and handles that the condition editors use, all taken from one app model.
 * Every reader captures only a weak pointer to the model and takes a fresh look each time it is
 * called. Once the model is gone, the process reader returns an empty list and every other reader
 * returns nullopt. The Wi-Fi and Bluetooth access models and the locale are read once, when the
 * services are built. The URL opener and the application chooser are passed through unchanged.
 */
#include "OculantUI/Triggers/TriggerEditorServices.h"

#include "OculantCore/Activity/AudioOutputCatalog.h"
#include "OculantCore/Activity/USBDeviceCatalog.h"
#include "OculantModel/AppModel.h"
#include "OculantModel/Features/TriggersFeature.h"
#include "OculantPlatform/Foundation/NameCollator.h"
#include "OculantServices/Triggers/TriggerSources.h"

namespace oculant {

TriggerEditorServices TriggerEditorServices::of(const std::shared_ptr<AppModel>& model,
                                                std::shared_ptr<UrlOpening> urlOpener,
                                                std::shared_ptr<ApplicationChoosing> applications) {
    TriggerEditorServices services;
    // The readers capture this weak pointer instead of the shared one. A reader kept after the
    // model is released then reads nothing, and it does not hold the model alive.
    std::weak_ptr<AppModel> weak = model;
    services.processes = [weak]() -> std::vector<NativeProcess> {
        auto held = weak.lock();
        // The collator is built from the model's user each time the reader runs, so it follows
        // that user's name ordering.
        return held ? ProcessCatalog::pickerList(held->triggers().sources().processes(), NameCollator(held->user()))
                    : std::vector<NativeProcess>{};
    };
    services.mountedVolumes = [weak]() -> std::optional<std::set<std::string>> {
        auto held = weak.lock();
        return held ? held->triggers().sources().mountedVolumes() : std::nullopt;
    };
    services.audioOutputs = [weak]() -> std::optional<std::vector<NativeAudioOutput>> {
        auto held = weak.lock();
        return held ? AudioOutputCatalog::read(held->triggers().sources().audioObjects(), NameCollator(held->user()))
                    : std::nullopt;
    };
    services.usbDevices = [weak]() -> std::optional<std::vector<NativeUSBDevice>> {
        auto held = weak.lock();
        return held ? USBDeviceCatalog::read(held->triggers().sources().usbRegistry(), NameCollator(held->user()))
                    : std::nullopt;
    };
    // Unlike the readers, this is taken now through the shared pointer, so `model` must not be
    // null here.
    services.wifi = model->triggers().wifiAccess();
    services.wifiNames = [weak]() -> std::optional<WiFiCatalog::SSIDs> {
        auto held = weak.lock();
        return held ? held->triggers().sources().wifiSSIDs() : std::nullopt;
    };
    services.bluetooth = model->triggers().bluetoothAccess();
    services.bluetoothDevices = [weak]() -> std::optional<std::vector<NativeBluetoothDevice>> {
        auto held = weak.lock();
        return held ? held->triggers().sources().bluetoothDevices() : std::nullopt;
    };
    services.urlOpener = std::move(urlOpener);
    services.applications = std::move(applications);
    services.locale = model->calendar().localeIdentifier();
    return services;
}

} // namespace oculant
