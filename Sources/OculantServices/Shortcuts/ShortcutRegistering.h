#pragma once

#include <cstdint>
#include <functional>

namespace oculant {

// What `ShortcutBindings` needs of a hot-key registrar.
//
// Real implementation: `GlobalShortcuts`. No stand-in: its desktop side has one
// (`UnavailableHotKeys`). No fake: tests drive the real one over `FakeHotKeys`
// (tests/support/FakeHotKeys.h).
class ShortcutRegistering {
public:
    // The part of a key combination the registrar needs.
    struct Shortcut {
        std::int64_t keyCode = 0;
        std::int64_t modifiers = 0;
        friend bool operator==(const Shortcut&, const Shortcut&) = default;
    };

    virtual ~ShortcutRegistering() = default;

    // Registers one key combination; `action` runs on the main thread when it is pressed.
    // Returns whether the key is now registered.
    virtual bool registerShortcut(const Shortcut& shortcut, std::function<void()> action) = 0;
    virtual void unregisterAll() = 0;
};

} // namespace oculant
