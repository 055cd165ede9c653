#pragma once

namespace oculant {

// What the Keep Awake control shows: whether the application keeps the machine awake, and
// whether its automation is paused.
struct AwakeControlValue {
    bool awake = false;
    bool paused = false;

    friend bool operator==(const AwakeControlValue&, const AwakeControlValue&) = default;
};

} // namespace oculant
