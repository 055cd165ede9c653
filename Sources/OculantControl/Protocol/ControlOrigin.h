#pragma once

namespace oculant {

// Where a control request entered the application. It never travels on the wire: the
// application passes it beside the request, and the router turns it into a new hold's source.
enum class ControlOrigin {
    commandLine, // the control socket
    url,         // the URL scheme
    shortcut,    // Shortcuts and scripting
};

} // namespace oculant
