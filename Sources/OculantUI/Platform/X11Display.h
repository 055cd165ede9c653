#pragma once

namespace oculant {

// Whether the X server named `name` (DISPLAY's form; null for the one DISPLAY names) takes a
// client: it is opened and closed again at once.
bool x11DisplayOpens(const char* name);

} // namespace oculant
