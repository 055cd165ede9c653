#pragma once

namespace oculant {

// What the holds ask of the power manager.
struct DesiredState {
    bool systemAwake = false;
    bool displayAwake = false;
    bool closedLid = false;

    friend bool operator==(const DesiredState&, const DesiredState&) = default;
};

} // namespace oculant
