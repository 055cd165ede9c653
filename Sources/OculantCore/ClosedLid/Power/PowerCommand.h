// One closed-lid power command: sleep off or on, or sleep now.
#pragma once

namespace oculant {

// A change of the power settings: turn system sleep off (closed-lid mode on) or back on, or ask
// the machine to sleep now. Equal when the same case with the same flag.
struct PowerCommand {
    enum class Kind { setSleepDisabled, sleep };

    Kind kind = Kind::sleep;
    bool disabled = false; // setSleepDisabled only: true turns system sleep off

    static PowerCommand setSleepDisabled(bool disabled) { return {Kind::setSleepDisabled, disabled}; }
    static PowerCommand sleep() { return {Kind::sleep, false}; }

    friend bool operator==(const PowerCommand&, const PowerCommand&) = default;
};

} // namespace oculant
