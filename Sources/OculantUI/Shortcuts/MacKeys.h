#pragma once

#include <cstdint>
#include <span>

namespace oculant {

// One key of the Mac's keyboard as this desktop knows it: its Mac virtual key code, the X keysym
// that names it, and the Qt key a key press reports for it (also with shift, on a US layout).
struct MacKey {
    std::int64_t keyCode = 0;
    std::uint32_t keysym = 0;
    int qtKey = 0;
    // The Qt key the same key reports with shift held, or 0 when it is the same.
    int shiftedQtKey = 0;
    // A key of the numeric keypad (Qt reports it with the keypad modifier).
    bool keypad = false;
};

// Every key a global shortcut can use, in key-code order.
std::span<const MacKey> macKeys();
// The key with that Mac key code, or nothing.
const MacKey* macKey(std::int64_t keyCode);

} // namespace oculant
