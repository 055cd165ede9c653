// Hot keys on a real X server: an Xvfb of the test's own, another client that holds keys and
// presses them through the XTEST extension. Skipped only when Xvfb is not installed.
#include "OculantServices/Shortcuts/GlobalShortcuts.h"
#include "OculantServices/Shortcuts/ShortcutBindings.h"
#include "OculantUI/Shortcuts/X11HotKeys.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <csignal>

// X last: its macros clash with the names above.
#include <X11/Xlibint.h>
#include <X11/extensions/xtestproto.h>
#include <X11/keysym.h>

using namespace oculant;
using namespace oculant::test;

namespace {

constexpr std::int64_t command = 0x100, control = 0x1000;

// The first X error of the requests since the last check, on one connection.
int lastError = Success;
int keepError(Display*, XErrorEvent* error) {
    if (lastError == Success)
        lastError = error->error_code;
    return 0;
}

// Another application on the same server: it grabs keys and types.
class OtherClient {
public:
    explicit OtherClient(const std::string& displayName) : m_display(XOpenDisplay(displayName.c_str())) {
        int event = 0, error = 0;
        if (m_display && !XQueryExtension(m_display, "XTEST", &m_xtest, &event, &error))
            m_xtest = 0;
    }
    ~OtherClient() {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ready() const { return m_display && m_xtest != 0; }

    // The server's answer to a grab of the key with these modifiers on the root window.
    int grab(KeySym keysym, unsigned int modifiers) {
        const XErrorHandler previous = XSetErrorHandler(keepError);
        lastError = Success;
        XGrabKey(m_display, keycode(keysym), modifiers, DefaultRootWindow(m_display), False, GrabModeAsync,
                 GrabModeAsync);
        XSync(m_display, False);
        const int error = lastError;
        XUngrabKey(m_display, keycode(keysym), modifiers, DefaultRootWindow(m_display));
        XSync(m_display, False);
        XSetErrorHandler(previous);
        return error;
    }
    void hold(KeySym keysym, unsigned int modifiers) {
        XGrabKey(m_display, keycode(keysym), modifiers, DefaultRootWindow(m_display), False, GrabModeAsync,
                 GrabModeAsync);
        XSync(m_display, False);
    }
    // Presses the keys in order and releases them in reverse.
    void type(const std::vector<KeySym>& keys) {
        for (const KeySym key : keys)
            fake(keycode(key), true);
        for (auto key = keys.rbegin(); key != keys.rend(); ++key)
            fake(keycode(*key), false);
        XSync(m_display, False);
    }

private:
    unsigned int keycode(KeySym keysym) const { return XKeysymToKeycode(m_display, keysym); }

    void fake(unsigned int keycode, bool down) {
        Display* dpy = m_display;
        LockDisplay(dpy);
        xXTestFakeInputReq* req = nullptr;
        GetReq(XTestFakeInput, req);
        req->reqType = static_cast<CARD8>(m_xtest);
        req->xtReqType = X_XTestFakeInput;
        req->type = down ? KeyPress : KeyRelease;
        req->detail = static_cast<CARD8>(keycode);
        req->time = CurrentTime;
        req->root = None;
        req->rootX = 0;
        req->rootY = 0;
        req->deviceid = 0;
        UnlockDisplay(dpy);
        SyncHandle();
    }

    Display* m_display = nullptr;
    int m_xtest = 0;
};

// An Xvfb on a display number it picks itself, ended and reaped with the fixture.
class X11HotKeysTest : public testing::Test {
protected:
    void SetUp() override {
        const auto xvfb = findProgram("Xvfb");
        if (!xvfb)
            GTEST_SKIP() << "Xvfb is not installed";
        server = std::make_unique<XvfbServer>(*xvfb, "320x240x24");
        displayName = server->displayName();
        ASSERT_FALSE(displayName.empty()) << server->standardError();
    }

    // Runs the main loop until `condition` holds (a press travels through the server).
    static bool processEventsUntil(const std::function<bool()>& condition) {
        return waitFor(
            [&] {
                QCoreApplication::processEvents();
                return condition();
            },
            30);
    }

    std::unique_ptr<XvfbServer> server;
    std::string displayName;
};

} // namespace

TEST_F(X11HotKeysTest, GrabsKeysPressesThemAndReportsKeysTakenByAnotherClient) {
    auto keys = X11HotKeys::connect(displayName.c_str());
    ASSERT_TRUE(keys);
    OtherClient other(displayName);
    ASSERT_TRUE(other.ready());

    std::vector<std::uint32_t> pressed;
    keys->installHandler([&](std::uint32_t id) { pressed.push_back(id); });
    ASSERT_EQ(keys->registerHotKey(2, control, 7), HotKeyRegistering::registered); // ⌃D

    // Held with and without Caps Lock and Num Lock: another client gets none of them.
    EXPECT_EQ(other.grab(XK_d, ControlMask), BadAccess);
    EXPECT_EQ(other.grab(XK_d, ControlMask | LockMask), BadAccess);
    EXPECT_EQ(other.grab(XK_d, ControlMask | Mod2Mask | LockMask), BadAccess);
    EXPECT_EQ(other.grab(XK_d, ControlMask | ShiftMask), Success);

    other.type({XK_Control_L, XK_d});
    ASSERT_TRUE(processEventsUntil([&] { return !pressed.empty(); }));
    EXPECT_EQ(pressed, std::vector<std::uint32_t>{7});

    // A combination another client holds is refused, and none of its variants stays ours.
    other.hold(XK_f, ControlMask | Mod4Mask);
    EXPECT_EQ(keys->registerHotKey(3, control | command, 8), BadAccess);
    EXPECT_EQ(other.grab(XK_f, ControlMask | Mod4Mask | LockMask), Success);

    EXPECT_EQ(keys->registerHotKey(10, command, 9), HotKeyRegistering::unavailable) << "no such key here";

    keys->unregisterHotKey(7);
    EXPECT_EQ(other.grab(XK_d, ControlMask), Success);
}

TEST_F(X11HotKeysTest, ARefusedSetLeavesThePreviousKeysInForce) {
    GlobalShortcuts shortcuts(X11HotKeys::connect(displayName.c_str()));
    ShortcutBindings bindings(shortcuts);
    OtherClient other(displayName);
    ASSERT_TRUE(other.ready());
    std::vector<ShortcutAction> performed;
    auto handler = [&](ShortcutAction action) { performed.push_back(action); };

    const ShortcutMap previous{{ShortcutAction::toggle, {2, control, "D"}}};
    ASSERT_FALSE(bindings.update(previous, handler));
    other.hold(XK_f, ControlMask);
    EXPECT_EQ(bindings.update({{ShortcutAction::toggle, {1, control, "S"}}, {ShortcutAction::stop, {3, control, "F"}}},
                              handler),
              "Ctrl+F is unavailable. Your previous shortcuts are unchanged.");
    EXPECT_EQ(bindings.configuration(), previous);
    EXPECT_EQ(other.grab(XK_s, ControlMask), Success) << "the first new key is not left grabbed";

    other.type({XK_Control_L, XK_d});
    ASSERT_TRUE(processEventsUntil([&] { return !performed.empty(); }));
    EXPECT_EQ(performed, std::vector<ShortcutAction>{ShortcutAction::toggle});
}
