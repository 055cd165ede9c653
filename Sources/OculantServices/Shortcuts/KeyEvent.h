#pragma once

#include <cstdint>
#include <string>

namespace oculant {

// A key press as the shell saw it, in the Mac's terms: the hardware virtual key code, the
// modifier keys held and the key's own characters.
struct KeyEvent {
    // Modifier flags; only shift, control, option and command make part of a shortcut.
    static constexpr std::uint32_t shiftKey = 1U << 0;
    static constexpr std::uint32_t controlKey = 1U << 1;
    static constexpr std::uint32_t optionKey = 1U << 2;
    static constexpr std::uint32_t commandKey = 1U << 3;
    static constexpr std::uint32_t capsLockKey = 1U << 4;
    static constexpr std::uint32_t functionKey = 1U << 5;
    static constexpr std::uint32_t numericPadKey = 1U << 6;

    std::int64_t keyCode = 0;
    std::uint32_t modifierFlags = 0;
    // The characters the key types without any modifier (UTF-8), for example "d".
    std::string charactersIgnoringModifiers;
    // False for a key release.
    bool isKeyDown = true;
    // True when the key is held down and the system repeats it.
    bool isRepeat = false;

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

} // namespace oculant
