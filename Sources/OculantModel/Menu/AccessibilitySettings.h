#pragma once

namespace oculant {

// The system's display accommodations the status item follows.
//
// Real implementation on this system: `LinuxAccessibilitySettings` (the Linux desktops offer no
// Reduce Motion setting the application can read, so it is always off). Fake:
// `FakeAccessibilitySettings` in tests/support/FakeStatusItem.h.
class AccessibilitySettings {
public:
    virtual ~AccessibilitySettings() = default;
    virtual bool reduceMotion() const = 0;
};

class LinuxAccessibilitySettings final : public AccessibilitySettings {
public:
    bool reduceMotion() const override { return false; }
};

} // namespace oculant
