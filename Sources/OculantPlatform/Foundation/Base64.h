#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// Standard Base64 (RFC 4648 alphabet), padded with "=" to a multiple of four characters.
std::string base64Encode(const std::vector<std::uint8_t>& bytes);

// Strict decoding: only the standard alphabet, correct padding, no white space; otherwise nothing.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

} // namespace oculant
