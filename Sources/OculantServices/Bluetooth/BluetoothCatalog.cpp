/*
 * Turns the paired-device list of a simulated root into sorted `NativeBluetoothDevice` values.
 * Entries whose address gives no identity are dropped, names are trimmed and shortened, and
 * entries that share an identity collapse into one. `read` returns devices only when the
 * authorisation is 3 (allowed always), and it treats a missing fact as an empty list.
 */
#include "OculantServices/Bluetooth/BluetoothCatalog.h"

#include "OculantCore/Time/DurationText.h"
#include "OculantServices/Bluetooth/NativeBluetoothAuthorization.h"
#include "OculantPlatform/Foundation/Graphemes.h"
#include "OculantPlatform/Foundation/NameCollator.h"

#include <algorithm>
#include <map>

namespace oculant::BluetoothCatalog {

namespace {

constexpr std::size_t maximumNameCharacters = 255;

// A missing, empty or all-white-space name falls back to the fixed label. Otherwise
// `graphemePrefix` keeps at most 255 characters of the trimmed text.
std::string deviceName(const std::optional<std::string>& name) {
    const std::string_view trimmed = name ? durationtext::trimWhiteSpace(*name) : std::string_view();
    if (trimmed.empty())
        return "Bluetooth device";
    return graphemePrefix(trimmed, maximumNameCharacters);
}

} // namespace

std::vector<NativeBluetoothDevice> devices(const std::vector<SimulatedBluetooth::Device>& paired,
                                           const UserEnvironment& user) {
    std::map<BluetoothDeviceIdentity, NativeBluetoothDevice> byIdentity;
    for (const auto& device : paired) {
        const auto identity = BluetoothDeviceIdentity::from(device.address);
        if (!identity)
            continue;
        // insert_or_assign lets a later entry replace an earlier one: of two entries whose
        // addresses give the same identity, the second's name and connected flag are kept.
        byIdentity.insert_or_assign(*identity, NativeBluetoothDevice{*identity, deviceName(device.name), device.connected});
    }
    struct Keyed {
        std::string key;
        NativeBluetoothDevice device;
    };
    std::vector<Keyed> keyed;
    for (auto& [identity, device] : byIdentity)
        keyed.push_back(Keyed{device.name + " \u00B7 " + identity.address(), std::move(device)});
    const NameCollator collator(user);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const Keyed& a, const Keyed& b) { return collator.less(a.key, b.key); });
    std::vector<NativeBluetoothDevice> sorted;
    for (auto& entry : keyed)
        sorted.push_back(std::move(entry.device));
    return sorted;
}

std::optional<std::vector<NativeBluetoothDevice>> read(const SimulatedRoot& root, const UserEnvironment& user) {
    if (NativeBluetoothAuthorization::authorization(root) != 3)
        return std::nullopt;
    // Without a list of paired devices there are none.
    const auto fact = SimulatedBluetooth::read(root);
    return devices(fact ? fact->devices : std::vector<SimulatedBluetooth::Device>{}, user);
}

} // namespace oculant::BluetoothCatalog
