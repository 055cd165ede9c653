/*
 * Tests whether an X server accepts a client by opening, then closing, a connection.
 */
#include "OculantUI/Platform/X11Display.h"

#include <X11/Xlib.h>

namespace oculant {

bool x11DisplayOpens(const char* name) {
    Display* display = XOpenDisplay(name);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

} // namespace oculant
