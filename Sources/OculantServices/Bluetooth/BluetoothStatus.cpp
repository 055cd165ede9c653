/*
 * Maps the authorisation code and the manager-state code to one BluetoothStatus. The authorisation
 * decides the result unless it is 3.
 */
#include "OculantServices/Bluetooth/BluetoothStatus.h"

namespace oculant {

BluetoothStatus bluetoothStatus(std::int64_t authorization, std::int64_t state) {
    switch (authorization) {
    case 0:
        return BluetoothStatus::notDetermined;
    case 1:
        return BluetoothStatus::restricted;
    case 3:
        break;
    // Code 2 reads as denied, and so does any code outside 0 to 3.
    default:
        return BluetoothStatus::denied;
    }
    switch (state) {
    case 1:
        return BluetoothStatus::resetting;
    case 2:
        return BluetoothStatus::unsupported;
    // State 3 (unauthorized) also reads as denied; state 0 and unlisted codes read as unknown.
    case 3:
        return BluetoothStatus::denied;
    case 4:
        return BluetoothStatus::poweredOff;
    case 5:
        return BluetoothStatus::poweredOn;
    default:
        return BluetoothStatus::unknown;
    }
}

} // namespace oculant
