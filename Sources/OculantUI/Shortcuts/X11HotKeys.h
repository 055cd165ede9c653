#pragma once

#include "OculantServices/Shortcuts/HotKeyRegistering.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct _XDisplay;
class QSocketNotifier;

namespace oculant {

// Hot keys as passive key grabs on the X server's root window, over a connection of their own.
// A combination is grabbed also with Caps Lock and Num Lock held, so that those do not stop it;
// a combination another client holds is refused with the server's BadAccess. Presses are read
// on the main thread; a key held down reports once.
class X11HotKeys final : public HotKeyRegistering {
public:
    // Connects to the X server named `displayName` (nothing: $DISPLAY). Nothing when no server
    // answers.
    static std::unique_ptr<X11HotKeys> connect(const char* displayName = nullptr);
    ~X11HotKeys() override;
    X11HotKeys(const X11HotKeys&) = delete;
    X11HotKeys& operator=(const X11HotKeys&) = delete;

    bool available() const override { return true; }
    void installHandler(std::function<void(std::uint32_t id)> handler) override;
    void removeHandler() override;
    bool hasHandler() const override { return static_cast<bool>(m_handler); }
    // The server's error code (BadAccess when another client holds the combination), or
    // `unavailable` for a key this keyboard lacks.
    Status registerHotKey(std::int64_t keyCode, std::int64_t modifiers, std::uint32_t id) override;
    void unregisterHotKey(std::uint32_t id) override;

    // Reads what the server sent and reports the presses of registered combinations.
    void processEvents();

private:
    struct Grab {
        unsigned int keycode = 0;
        unsigned int modifiers = 0;
    };

    explicit X11HotKeys(_XDisplay* display);
    // The combination with each of the lock modifiers that should not matter.
    std::vector<unsigned int> lockVariants(unsigned int modifiers) const;
    void ungrab(const Grab& grab);
    // Events that arrived while waiting for a reply sit in the connection's queue, where the
    // descriptor's readiness does not show them.
    void processQueuedLater();

    _XDisplay* m_display = nullptr;
    unsigned long m_root = 0;
    unsigned int m_numLockMask = 0;
    std::map<std::uint32_t, Grab> m_grabs;
    std::function<void(std::uint32_t)> m_handler;
    std::optional<unsigned int> m_heldKeycode;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// The hot keys of this desktop: key grabs on X11, else a stand-in that refuses every key (Wayland
// lets no application grab keys; offscreen has no keyboard).
std::unique_ptr<HotKeyRegistering> desktopHotKeys();

} // namespace oculant
