#include "OculantPlatform/Foundation/UTF8.h"

#include <cstdint>
#include <cstring>

namespace oculant::UTF8 {

Sequence next(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t length = 0;
    char32_t value = 0;
    // The allowed range of the second byte narrows for some lead bytes (no overlong forms, no
    // surrogates, nothing past U+10FFFF); later bytes are plain continuation bytes.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size())
            return {0, i, false};
        const std::uint8_t following = byte(i);
        if (following < low || following > high)
            return {0, i, false};
        value = (value << 6) | (following & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {value, length, true};
}

// The same judgement as stepping with `next`, without building a sequence per character: runs
// of ASCII are passed eight bytes at a time (labels and paths are mostly ASCII, history labels
// are checked at every start).
bool isValid(std::string_view text) {
    const auto* position = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = position + text.size();
    while (position < end) {
        while (end - position >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, position, sizeof word);
            if (word & 0x8080808080808080ULL)
                break;
            position += 8;
        }
        if (position == end)
            return true;
        const unsigned lead = *position;
        if (lead < 0x80) {
            ++position;
            continue;
        }
        std::size_t length = 0;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - position) < length || position[1] < low || position[1] > high)
            return false;
        for (std::size_t i = 2; i < length; ++i)
            if ((position[i] & 0xC0) != 0x80)
                return false;
        position += length;
    }
    return true;
}

std::string replacingInvalid(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    while (!text.empty()) {
        const Sequence sequence = next(text);
        if (sequence.wellFormed)
            result.append(text.substr(0, sequence.length));
        else
            result.append(replacementCharacter);
        text.remove_prefix(sequence.length);
    }
    return result;
}

} // namespace oculant::UTF8
