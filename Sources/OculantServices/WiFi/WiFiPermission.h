#pragma once

namespace oculant {

// Whether the application may read the names of the Wi-Fi networks the machine has joined.
enum class WiFiPermission { notDetermined, allowed, denied, restricted, disabled };

} // namespace oculant
