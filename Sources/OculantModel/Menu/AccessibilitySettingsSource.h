#pragma once

namespace oculant {

// The system's display accommodations the status item and the settings window follow.
//
// Real implementation on this system: `LinuxAccessibilitySettings` (the Linux desktops offer no
// Reduce Motion setting the application can read, so it is always off; and no translucent
// window material, so transparency always counts as reduced and windows are solid). No
// stand-in: the real one needs nothing of the desktop. Fake: `FakeAccessibilitySettings` in
// tests/support/FakeStatusItem.h.
class AccessibilitySettingsSource {
public:
    virtual ~AccessibilitySettingsSource() = default;
    virtual bool reduceMotion() const = 0;
    // True when windows use solid backgrounds instead of translucent ones.
    virtual bool reduceTransparency() const = 0;
};

class LinuxAccessibilitySettings final : public AccessibilitySettingsSource {
public:
    bool reduceMotion() const override { return false; }
    bool reduceTransparency() const override { return true; }
};

} // namespace oculant
