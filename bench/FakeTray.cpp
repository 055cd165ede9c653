// A stand-in notification area for bench/run: it owns the system-tray selection of the default
// screen on $DISPLAY, as a desktop's tray does, so that the application starts with its status
// item and leaves its settings window closed. Like a desktop's tray it embeds the icons that ask
// to dock (XEmbed) in a panel window of its own, at 22 × 22 pixels, so that their pictures are
// really drawn; with --argb it offers a 32-bit visual for them (_NET_SYSTEM_TRAY_VISUAL), as
// compositing desktops do, and without it the icons draw on the panel's background.
// Prints "ready" once it owns the selection, then runs until it is ended.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr long requestDock = 0;   // SYSTEM_TRAY_REQUEST_DOCK
constexpr long embeddedNotify = 0; // XEMBED_EMBEDDED_NOTIFY
constexpr int iconSize = 22;

} // namespace

int main(int argc, char** argv) {
    bool argb = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--argb") == 0) {
            argb = true;
        } else {
            std::fprintf(stderr, "usage: FakeTray [--argb]\n");
            return 2;
        }
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "FakeTray: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const Window owner = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    // The panel the icons sit in, grey as a panel is.
    const Window panel =
        XCreateSimpleWindow(display, root, 0, 0, 8 * iconSize, iconSize, 0, 0, 0x808080);
    XMapWindow(display, panel);
    if (argb) {
        XVisualInfo info;
        if (!XMatchVisualInfo(display, screen, 32, TrueColor, &info)) {
            std::fprintf(stderr, "FakeTray: the display has no 32-bit visual\n");
            return 1;
        }
        const long visual = static_cast<long>(info.visualid);
        XChangeProperty(display, owner, XInternAtom(display, "_NET_SYSTEM_TRAY_VISUAL", False), XA_VISUALID, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&visual), 1);
    }
    char name[32];
    std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", screen);
    const Atom selection = XInternAtom(display, name, False);
    XSetSelectionOwner(display, selection, owner, CurrentTime);
    if (XGetSelectionOwner(display, selection) != owner) {
        std::fprintf(stderr, "FakeTray: another client owns %s\n", name);
        return 1;
    }
    // Clients already running learn of the new tray from a MANAGER message on the root window.
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = XInternAtom(display, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long>(selection);
    manager.xclient.data.l[2] = static_cast<long>(owner);
    XSendEvent(display, root, False, StructureNotifyMask, &manager);
    XFlush(display);
    std::printf("ready\n");
    std::fflush(stdout);

    const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom xembed = XInternAtom(display, "_XEMBED", False);
    int docked = 0;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage || event.xclient.message_type != opcode ||
            event.xclient.data.l[1] != requestDock)
            continue;
        // 1. Take the icon into the panel, side by side with the others, at the tray's size.
        const auto icon = static_cast<Window>(event.xclient.data.l[2]);
        XReparentWindow(display, icon, panel, docked++ * iconSize, 0);
        XResizeWindow(display, icon, iconSize, iconSize);
        // 2. Tell it that it is embedded; it maps itself.
        XEvent notify{};
        notify.xclient.type = ClientMessage;
        notify.xclient.window = icon;
        notify.xclient.message_type = xembed;
        notify.xclient.format = 32;
        notify.xclient.data.l[0] = CurrentTime;
        notify.xclient.data.l[1] = embeddedNotify;
        notify.xclient.data.l[3] = static_cast<long>(panel);
        XSendEvent(display, icon, False, NoEventMask, &notify);
        XMapWindow(display, icon);
        XFlush(display);
    }
}
