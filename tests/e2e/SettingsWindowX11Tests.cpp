// The settings window on a real X server: an Xvfb of the test's own, the application running on
// it and another client that destroys the application's window as a window manager or a tool
// may. Skipped only when Xvfb is not installed.
#include "Scratch.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// X last: its macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// Another client of the server: it finds the settings window and destroys it.
class WindowDestroyer {
public:
    explicit WindowDestroyer(const std::string& displayName) : m_display(XOpenDisplay(displayName.c_str())) {}
    ~WindowDestroyer() {
        if (m_display)
            XCloseDisplay(m_display);
    }
    WindowDestroyer(const WindowDestroyer&) = delete;
    WindowDestroyer& operator=(const WindowDestroyer&) = delete;
    bool ready() const { return m_display != nullptr; }

    // The top-level window of that name that the server shows, if any.
    std::optional<Window> shown(const std::string& name) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::optional<Window> found;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return found;
        for (unsigned int index = 0; index < count && !found; ++index) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(m_display, children[index], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            XTextProperty title;
            if (XGetWMName(m_display, children[index], &title) && title.value) {
                if (std::string(reinterpret_cast<const char*>(title.value), title.nitems) == name)
                    found = children[index];
                XFree(title.value);
            }
        }
        if (children)
            XFree(children);
        return found;
    }

    void destroy(Window window) {
        XDestroyWindow(m_display, window);
        XSync(m_display, False);
    }

private:
    Display* m_display = nullptr;
};

// An Xvfb on a display number it picks itself, ended and reaped with the fixture.
class SettingsWindowOnX11 : public testing::Test {
protected:
    void SetUp() override {
        const auto xvfb = findProgram("Xvfb");
        if (!xvfb)
            GTEST_SKIP() << "Xvfb is not installed";
        server = std::make_unique<XvfbServer>(*xvfb, "1280x1024x24");
        displayName = server->displayName();
        ASSERT_FALSE(displayName.empty()) << server->standardError();
    }

    std::unique_ptr<XvfbServer> server;
    std::string displayName;
};

} // namespace

// Another client destroys the window (as `xdotool windowclose` does): the next request for the
// settings, from a second launch, maps a window again, however often that happens.
TEST_F(SettingsWindowOnX11, ShowsAgainAfterAnotherClientDestroyedIt) {
    // The X keyboard library reads the server's key names with strndup over replies that hold no
    // terminating NUL, which the address sanitizer's strndup check takes for a read past the
    // buffer; the option is ignored by builds without it.
    Scratch scratch(
        {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", displayName}, {"ASAN_OPTIONS", "intercept_strndup=0"}});
    Subprocess app(bundleProgram("OculantApp"), {"--settings"}, scratch.environment);
    WindowDestroyer other(displayName);
    ASSERT_TRUE(other.ready());
    const std::string title = "Oculant Settings";
    std::optional<Window> window;
    ASSERT_TRUE(waitFor([&] { return (window = other.shown(title)).has_value(); }, 30)) << app.standardError();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        other.destroy(*window);
        ASSERT_TRUE(waitFor([&] { return !other.shown(title); }, 10));
        const auto second = runProcess(bundleProgram("OculantApp"), {"--settings"}, scratch.environment, 30);
        ASSERT_EQ(second.exitStatus, 0) << second.standardError;
        EXPECT_TRUE(waitFor([&] { return (window = other.shown(title)).has_value(); }, 10)) << app.standardError();
        if (!window)
            break;
    }
}
