#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// A 128-bit identifier, written as the standard 36-character upper-case text.
class UUID {
public:
    UUID() = default;
    explicit UUID(const std::array<std::uint8_t, 16>& bytes) : m_bytes(bytes) {}

    // A fresh random (version 4) identifier.
    static UUID random();
    // Parses the 8-4-4-4-12 hexadecimal form in either case; anything else gives nothing.
    static std::optional<UUID> parse(std::string_view text);

    std::string string() const;
    const std::array<std::uint8_t, 16>& bytes() const { return m_bytes; }

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    std::array<std::uint8_t, 16> m_bytes{};
};

} // namespace oculant

template <> struct std::hash<oculant::UUID> {
    size_t operator()(const oculant::UUID& id) const noexcept {
        size_t h = 1469598103934665603ull;
        for (auto b : id.bytes())
            h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
