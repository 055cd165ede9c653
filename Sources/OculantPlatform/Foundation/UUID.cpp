/*
 * Builds, reads and writes 16-byte UUIDs. `random` fills the bytes from the kernel's getrandom and
 * stamps them as version 4. `parse` accepts only the 36-character hyphenated form of five hex
 * groups, 8-4-4-4-12. `string` writes that same form in uppercase hex.
 */
#include "OculantPlatform/Foundation/UUID.h"

#include "OculantPlatform/Foundation/Hex.h"

#include <cerrno>
#include <cstdlib>
#include <sys/random.h>

namespace oculant {

UUID UUID::random() {
    std::array<std::uint8_t, 16> bytes{};
    size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may fill fewer bytes than asked, so the loop goes on from where it stopped.
        // EINTR retries, and any other error aborts.
        const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::abort(); // the kernel's random source is not optional
        }
        filled += static_cast<size_t>(n);
    }
    // The high nibble of byte 6 becomes 4, the version.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 become 10, the RFC 4122 variant.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return UUID(bytes);
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    size_t byte = 0;
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        // Each two characters become one byte, 32 in all, so `byte` ends at 16.
        const auto value = Hex::parseByte(text.substr(i, 2));
        if (!value)
            return std::nullopt;
        bytes[byte++] = *value;
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::string() const {
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < 16; ++i) {
        // A hyphen before bytes 4, 6, 8 and 10 gives groups of 4, 2, 2, 2 and 6 bytes, which is 36
        // characters.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        Hex::appendByte(out, m_bytes[i], Hex::Case::upper);
    }
    return out;
}

} // namespace oculant
