#include "OculantServices/DriveAlive/DriveAliveError.h"

#include <cerrno>
#include <cstring>

namespace oculant {

DriveAliveError DriveAliveError::posix(int code) {
    // strerrordesc_np knows every code the C library names; anything else is reported as EIO.
    const char* text = code > 0 ? ::strerrordesc_np(code) : nullptr;
    if (text == nullptr) {
        code = EIO;
        text = ::strerrordesc_np(EIO);
    }
    return DriveAliveError(std::string(text) + ".", code);
}

} // namespace oculant
