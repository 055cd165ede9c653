#include "OculantControl/Socket/AppNotAnswering.h"

namespace oculant {

const char* AppNotAnswering::what() const noexcept {
    return "Oculant is running but not answering.";
}

} // namespace oculant
