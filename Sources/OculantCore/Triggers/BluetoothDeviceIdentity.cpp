/*
 * Validates a Bluetooth hardware address and rebuilds it from its six parsed bytes with colon
 * separators, so differently written forms of one address give equal values. JSON encoding writes
 * that single string. Decoding runs the same validation and throws JSONDecodeError when it fails.
 */
#include "OculantCore/Triggers/BluetoothDeviceIdentity.h"

#include "OculantPlatform/Foundation/Hex.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <array>
#include <cstdint>

namespace oculant {

std::optional<BluetoothDeviceIdentity> BluetoothDeviceIdentity::from(std::string_view text) {
    // The separator is chosen once for the whole text: any colon makes colon the only separator,
    // so mixed text such as "aa-bb:cc:dd:ee:ff" fails on a group of the wrong length.
    const char separator = text.find(':') != std::string_view::npos ? ':' : '-';
    std::array<std::uint8_t, 6> bytes{};
    std::size_t piece = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        const std::string_view part =
            text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        // A seventh group, an empty group left by doubled or trailing separators, or any group not
        // exactly two characters long ends parsing before a byte is stored.
        if (piece >= bytes.size() || part.size() != 2)
            return std::nullopt;
        const auto value = Hex::parseByte(part);
        if (!value)
            return std::nullopt;
        bytes[piece++] = *value;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (piece != bytes.size())
        return std::nullopt;
    bool allZero = true;
    bool allOnes = true;
    for (auto b : bytes) {
        allZero = allZero && b == 0x00;
        allOnes = allOnes && b == 0xFF;
    }
    // 00:00:00:00:00:00 and ff:ff:ff:ff:ff:ff are refused.
    if (allZero || allOnes)
        return std::nullopt;

    std::string normal;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            normal.push_back(':');
        Hex::appendByte(normal, bytes[i]);
    }
    return BluetoothDeviceIdentity(std::move(normal));
}

JSON BluetoothDeviceIdentity::toJSON() const {
    return m_address;
}

BluetoothDeviceIdentity BluetoothDeviceIdentity::fromJSON(const JSON& value) {
    auto identity = from(json::string(value, "Bluetooth device"));
    if (!identity)
        throw JSONDecodeError("Invalid Bluetooth address.");
    return *identity;
}

} // namespace oculant
