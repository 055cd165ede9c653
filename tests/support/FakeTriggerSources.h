#pragma once

#include "OculantServices/Bluetooth/BluetoothAccess.h"
#include "OculantServices/Triggers/TriggerSources.h"
#include "OculantServices/WiFi/WiFiAccess.h"
#include "support/FakeAudioObjects.h"
#include "support/FakeRadio.h"
#include "support/FakeUSBRegistry.h"

#include <map>
#include <memory>

namespace oculant::test {

// The trigger monitor's sources as a test sets them. Counts the costly reads, keeps the change
// callback and every exit watch so a test can fire them, and knows which are cancelled.
class FakeTriggerSources final : public TriggerSources {
  public:
    Applications apps;
    std::optional<Displays> displayList;
    NetworkConfiguration configuration;
    std::optional<double> idle;
    std::vector<NativeProcess> processList;
    std::optional<std::set<std::string>> volumes;
    std::optional<std::vector<std::uint32_t>> ticks;
    std::optional<ThroughputCountersByDevice> interfaces;
    std::optional<ThroughputCountersByDevice> disks;

    // Every read() of the monitor reads the applications: `applicationReads` counts the reads.
    int applicationReads = 0;
    int processReads = 0, cpuReads = 0, networkReads = 0, diskReads = 0, volumeReads = 0, idleReads = 0;

    Applications applications() override {
        ++applicationReads;
        return apps;
    }
    std::optional<Displays> displays() override { return displayList; }
    NetworkConfiguration network() override { return configuration; }
    std::optional<double> idleSeconds() override {
        ++idleReads;
        return idle;
    }
    std::vector<NativeProcess> processes() override {
        ++processReads;
        return processList;
    }
    std::optional<std::set<std::string>> mountedVolumes() override {
        ++volumeReads;
        return volumes;
    }
    std::optional<std::vector<std::uint32_t>> cpuTicks() override {
        ++cpuReads;
        return ticks;
    }
    std::optional<ThroughputCountersByDevice> networkCounters() override {
        ++networkReads;
        return interfaces;
    }
    std::optional<ThroughputCountersByDevice> diskCounters() override {
        ++diskReads;
        return disks;
    }

    // The observation's callback while it is not cancelled.
    std::function<void()> notice;
    int observations = 0;
    Cancel observe(std::function<void()> changed) override {
        ++observations;
        notice = std::move(changed);
        return [this] { notice = nullptr; };
    }

    struct Watch {
        ProcessIdentity identity;
        std::function<void()> exited;
        bool cancelled = false;
    };
    // Every exit watch ever made, in order.
    std::vector<std::shared_ptr<Watch>> watches;
    Cancel watchExit(const ProcessIdentity& process, std::function<void()> exited) override {
        auto watch = std::make_shared<Watch>(Watch{process, std::move(exited), false});
        watches.push_back(watch);
        return [watch] { watch->cancelled = true; };
    }
    // The live watches (not cancelled).
    std::vector<std::shared_ptr<Watch>> liveWatches() const {
        std::vector<std::shared_ptr<Watch>> live;
        for (const auto& watch : watches)
            if (!watch->cancelled)
                live.push_back(watch);
        return live;
    }
    // Reports the exit of the live watch of `pid`, as the system would.
    void exit(std::int32_t pid) {
        for (const auto& watch : watches)
            if (!watch->cancelled && watch->identity.pid == pid && watch->exited) {
                auto exited = std::move(watch->exited);
                watch->exited = nullptr;
                exited();
            }
    }

    // Audio hardware without devices; a USB registry whose lookup fails until a test lists entries.
    FakeAudioObjects audio;
    FakeUSBRegistry usb;
    AudioObjectSource& audioObjects() override { return audio; }
    USBDeviceSource& usbRegistry() override { return usb; }
    // Wi-Fi and Bluetooth that the user has not decided on yet; joined networks as a test sets
    // them, and sessions a test can reach.
    std::shared_ptr<FakeWiFiAuthorization> wifiSource = std::make_shared<FakeWiFiAuthorization>();
    std::shared_ptr<WiFiAccess> wifi = WiFiAccess::create([source = wifiSource] { return source; });
    std::optional<std::set<std::vector<std::uint8_t>>> ssids;
    int ssidReads = 0;
    std::shared_ptr<FakeBluetoothAuthorization> bluetoothSource = std::make_shared<FakeBluetoothAuthorization>();
    std::shared_ptr<BluetoothAccess> bluetooth = BluetoothAccess::create([source = bluetoothSource] { return source; });
    FakeBluetoothSessions bluetoothSessions;
    std::shared_ptr<WiFiAccess> wifiAccess(Executor&) override { return wifi; }
    std::optional<std::set<std::vector<std::uint8_t>>> wifiSSIDs() override {
        ++ssidReads;
        return ssids;
    }
    std::shared_ptr<BluetoothAccess> bluetoothAccess(Executor&) override { return bluetooth; }
    std::optional<std::vector<NativeBluetoothDevice>> pairedDevices;
    std::optional<std::vector<NativeBluetoothDevice>> bluetoothDevices() override { return pairedDevices; }
    std::shared_ptr<BluetoothSession> makeBluetoothSession(Executor&) override { return bluetoothSessions.make(); }

    static NativeProcess process(std::int32_t pid, std::string name, std::string path = {},
                                 std::uint64_t started = 1'000'000) {
        NativeProcess made;
        made.id = pid;
        made.name = std::move(name);
        made.path = std::move(path);
        made.identity = ProcessIdentity{pid, started};
        return made;
    }
};

} // namespace oculant::test
