#include "OculantCore/Triggers/BluetoothDeviceIdentity.h"

#include <array>
#include <cstdint>

namespace oculant {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<BluetoothDeviceIdentity> BluetoothDeviceIdentity::from(std::string_view text) {
    const char separator = text.find(':') != std::string_view::npos ? ':' : '-';
    std::array<std::uint8_t, 6> bytes{};
    std::size_t piece = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        const std::string_view part =
            text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        if (piece >= bytes.size() || part.size() != 2)
            return std::nullopt;
        const int high = hexValue(part[0]);
        const int low = hexValue(part[1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[piece++] = static_cast<std::uint8_t>(high * 16 + low);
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
    if (allZero || allOnes)
        return std::nullopt;

    static const char* digits = "0123456789abcdef";
    std::string normal;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            normal.push_back(':');
        normal.push_back(digits[bytes[i] >> 4]);
        normal.push_back(digits[bytes[i] & 0x0F]);
    }
    return BluetoothDeviceIdentity(std::move(normal));
}

BluetoothDeviceIdentity BluetoothDeviceIdentity::fromJSON(const JSON& value) {
    auto identity = from(json::string(value, "Bluetooth device"));
    if (!identity)
        throw JSONDecodeError("Invalid Bluetooth address.");
    return *identity;
}

} // namespace oculant
