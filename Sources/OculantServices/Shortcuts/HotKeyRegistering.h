#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace oculant {

// The desktop's registration of system-wide hot keys, which `GlobalShortcuts` drives. Real:
// `X11HotKeys` (key grabs on the X server's root window); stand-in: `UnavailableHotKeys` where
// the desktop lets no application grab keys (Wayland, offscreen); fake: `FakeHotKeys` in
// tests/support/FakeHotKeys.h.
// Main thread only.
class HotKeyRegistering {
public:
    // A registration's outcome: `registered`, or the desktop's own error code.
    using Status = int;
    static constexpr Status registered = 0;
    // The desktop has no such key, or grabs no keys at all.
    static constexpr Status unavailable = -1;

    virtual ~HotKeyRegistering() = default;

    // False when no key can ever be registered here; `unavailableReason` then says why.
    virtual bool available() const = 0;
    virtual std::string unavailableReason() const { return {}; }

    // Where pressed hot keys are reported, with the id they were registered under, on the main
    // thread. Replaces any earlier handler.
    virtual void installHandler(std::function<void(std::uint32_t id)> handler) = 0;
    virtual void removeHandler() = 0;
    virtual bool hasHandler() const = 0;

    // Claims a Mac key code with Carbon modifier bits under `id`.
    virtual Status registerHotKey(std::int64_t keyCode, std::int64_t modifiers, std::uint32_t id) = 0;
    virtual void unregisterHotKey(std::uint32_t id) = 0;
};

} // namespace oculant
