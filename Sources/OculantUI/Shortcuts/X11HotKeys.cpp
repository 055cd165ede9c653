/*
 * Grabs global hot keys on an X11 server through a connection of its own. registerHotKey maps a
 * Mac key code and AwakeShortcut modifier flags to an X keycode and modifier mask, then grabs them
 * on the root window in each Caps Lock and Num Lock variant. A socket notifier on the connection
 * runs processEvents, which passes the first press of a grabbed combination to the installed
 * handler by id. Grab errors are caught by a scoped error handler. desktopHotKeys uses this class
 * only on the xcb platform.
 */
#include "OculantUI/Shortcuts/X11HotKeys.h"

#include "OculantServices/Shortcuts/AwakeShortcut.h"
#include "OculantModel/Shortcuts/UnavailableHotKeys.h"
#include "OculantUI/Shortcuts/MacKeys.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
// Xlib's macro would rename our own status type.
#undef Status

namespace oculant {

namespace {

// X reports a request's error later, through a process-wide handler: while our requests are
// answered, errors on our connection are kept here and others go to the handler before ours.
struct ErrorTrap {
    // The state is static because an Xlib error handler is a plain function with no user data.
    // Only one trap can be alive at a time, or the second would overwrite the first.
    explicit ErrorTrap(Display* display) : previous(XSetErrorHandler(&ErrorTrap::handle)) {
        trappedDisplay = display;
        // Clears any error left over from an earlier trap.
        firstError = Success;
        previousHandler = previous;
    }
    ~ErrorTrap() {
        XSetErrorHandler(previous);
        trappedDisplay = nullptr;
        previousHandler = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // The first error of the requests sent so far.
    int sync() {
        // The round trip ensures that every error for the requests sent so far has reached handle
        // before firstError is read.
        XSync(trappedDisplay, False);
        return firstError;
    }

    static int handle(Display* display, XErrorEvent* error) {
        // Errors from other connections, such as Qt's own, go to the handler that was installed
        // before.
        if (display != trappedDisplay)
            return previousHandler ? previousHandler(display, error) : 0;
        // Keeps only the first error of the batch.
        if (firstError == Success)
            firstError = error->error_code;
        return 0;
    }

    XErrorHandler previous;
    static inline Display* trappedDisplay = nullptr;
    static inline XErrorHandler previousHandler = nullptr;
    static inline int firstError = Success;
};

// Only these four bits are compared on a press, so Caps Lock, Num Lock and other state bits don't
// block a match.
constexpr unsigned int relevantModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// For example, control plus command gives ControlMask | Mod4Mask. Option maps to Mod1 and command
// to Mod4.
unsigned int x11Modifiers(std::int64_t carbon) {
    unsigned int modifiers = 0;
    if (carbon & AwakeShortcut::controlModifier)
        modifiers |= ControlMask;
    if (carbon & AwakeShortcut::optionModifier)
        modifiers |= Mod1Mask;
    if (carbon & AwakeShortcut::shiftModifier)
        modifiers |= ShiftMask;
    if (carbon & AwakeShortcut::commandModifier)
        modifiers |= Mod4Mask;
    return modifiers;
}

// The modifier bit Num Lock sets on this server (usually Mod2), or 0.
unsigned int numLockMask(Display* display) {
    // Each of the 8 modifier rows lists max_keypermod keycodes, and the row holding Num Lock gives
    // bit 1 << row. For example, row 4 gives Mod2Mask.
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    unsigned int mask = 0;
    // Keycode 0 means the server has no Num Lock key, so the mask stays 0.
    if (map && numLock != 0) {
        for (int modifier = 0; modifier < 8 && mask == 0; ++modifier)
            for (int i = 0; i < map->max_keypermod; ++i)
                if (map->modifiermap[modifier * map->max_keypermod + i] == numLock) {
                    mask = 1U << modifier;
                    break;
                }
    }
    if (map)
        XFreeModifiermap(map);
    return mask;
}

} // namespace

std::unique_ptr<X11HotKeys> X11HotKeys::connect(const char* displayName) {
    Display* display = XOpenDisplay(displayName);
    if (!display)
        return nullptr;
    return std::unique_ptr<X11HotKeys>(new X11HotKeys(display));
}

X11HotKeys::X11HotKeys(_XDisplay* display) : m_display(display) {
    m_root = DefaultRootWindow(display);
    // Computed once here and reused by every lockVariants call.
    m_numLockMask = numLockMask(display);
    // A held key repeats as presses without releases, so that a hold reports once.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    // Fires when the connection's socket has data, and processEvents then drains the queue.
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { processEvents(); });
}

X11HotKeys::~X11HotKeys() {
    // The notifier goes first so processEvents cannot run during teardown. Every registered
    // combination is ungrabbed before the display closes.
    m_notifier.reset();
    for (const auto& [id, grab] : m_grabs)
        ungrab(grab);
    XCloseDisplay(m_display);
}

void X11HotKeys::installHandler(std::function<void(std::uint32_t)> handler) { m_handler = std::move(handler); }

void X11HotKeys::removeHandler() { m_handler = nullptr; }

std::vector<unsigned int> X11HotKeys::lockVariants(unsigned int modifiers) const {
    // Grabs match modifiers exactly, so each combination is grabbed with and without Caps Lock
    // and, when a Num Lock mask is known, with it too: 2 or 4 variants. For example, Control with
    // Num Lock on Mod2 gives Control, Control|Lock, Control|Mod2 and Control|Mod2|Lock.
    std::vector<unsigned int> variants{modifiers, modifiers | LockMask};
    if (m_numLockMask != 0) {
        variants.push_back(modifiers | m_numLockMask);
        variants.push_back(modifiers | m_numLockMask | LockMask);
    }
    return variants;
}

HotKeyRegistering::Status X11HotKeys::registerHotKey(std::int64_t keyCode, std::int64_t modifiers, std::uint32_t id) {
    const MacKey* key = macKey(keyCode);
    const KeyCode keycode = key ? XKeysymToKeycode(m_display, key->keysym) : 0;
    // A code missing from the table, or a keysym with no keycode on this server's keymap, is
    // unavailable without sending any request.
    if (keycode == 0)
        return unavailable;
    const Grab grab{keycode, x11Modifiers(modifiers)};
    int error = Success;
    {
        ErrorTrap trap(m_display);
        for (const unsigned int variant : lockVariants(grab.modifiers))
            XGrabKey(m_display, grab.keycode, variant, m_root, False, GrabModeAsync, GrabModeAsync);
        // Collects any error from the grabs, for example a combination another client already
        // holds.
        error = trap.sync();
        // A refused combination keeps none of its variants.
        if (error != Success) {
            // Ungrabs all variants, which drops those that did succeed.
            ungrab(grab);
            // Syncs again so errors from the ungrab land in the trap and not in the process-wide
            // handler.
            trap.sync();
        }
    }
    // XSync may have read events into Xlib's queue while leaving the socket empty, and then the
    // notifier would not fire for them.
    processQueuedLater();
    if (error != Success)
        return error;
    m_grabs[id] = grab;
    return registered;
}

void X11HotKeys::unregisterHotKey(std::uint32_t id) {
    const auto found = m_grabs.find(id);
    if (found == m_grabs.end())
        return;
    ungrab(found->second);
    // Its release may now go elsewhere.
    if (m_heldKeycode == found->second.keycode)
        m_heldKeycode.reset();
    m_grabs.erase(found);
    // Released once this returns: another client may take the key at once.
    XSync(m_display, False);
    processQueuedLater();
}

void X11HotKeys::ungrab(const Grab& grab) {
    for (const unsigned int variant : lockVariants(grab.modifiers))
        XUngrabKey(m_display, grab.keycode, variant, m_root);
}

void X11HotKeys::processQueuedLater() {
    // QueuedAlready counts only Xlib's local queue without reading the socket.
    if (XEventsQueued(m_display, QueuedAlready) > 0)
        QMetaObject::invokeMethod(m_notifier.get(), [this] { processEvents(); }, Qt::QueuedConnection);
}

void X11HotKeys::processEvents() {
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == KeyRelease) {
            // Clears the held key so that its next press counts.
            if (m_heldKeycode == event.xkey.keycode)
                m_heldKeycode.reset();
            continue;
        }
        if (event.type != KeyPress)
            continue;
        // With detectable auto-repeat, a held key sends further presses with no release, and these
        // are skipped. Any press sets the held keycode, grabbed or not.
        if (m_heldKeycode == event.xkey.keycode)
            continue;
        m_heldKeycode = event.xkey.keycode;
        // Lock bits are masked away before comparing with the stored grab modifiers.
        const unsigned int modifiers = event.xkey.state & relevantModifiers;
        std::optional<std::uint32_t> pressed;
        // If several ids share a grab, the last one in iteration order is reported.
        for (const auto& [id, grab] : m_grabs)
            if (grab.keycode == event.xkey.keycode && grab.modifiers == modifiers)
                pressed = id;
        // The handler may change the grabs.
        if (pressed && m_handler) {
            // A copy, so the call survives the handler replacing or removing m_handler.
            const auto handler = m_handler;
            handler(*pressed);
        }
    }
}

std::unique_ptr<HotKeyRegistering> desktopHotKeys() {
    const QString platform = QGuiApplication::platformName();
    // On any other platform, for example "wayland", the message reads "the wayland desktop lets no
    // application grab keys".
    if (platform != QStringLiteral("xcb"))
        return std::make_unique<UnavailableHotKeys>("the " + platform.toStdString() +
                                                    " desktop lets no application grab keys");
    // Connects with its default display name. A null result falls through to the
    // unreachable-server message.
    if (auto keys = X11HotKeys::connect())
        return keys;
    return std::make_unique<UnavailableHotKeys>("the X server could not be reached");
}

} // namespace oculant
