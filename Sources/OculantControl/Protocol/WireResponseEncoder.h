#pragma once

#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantCore/Holds/EncodedHolds.h"

#include <cstddef>
#include <string>

namespace oculant {

// Writes control replies as WireJSON::encode does, byte for byte, keeping each hold's text
// while the hold is unchanged: a reply carries every hold, and most holds are the same from one
// reply to the next. One encoder serves one thread.
class WireResponseEncoder {
  public:
    WireResponseEncoder();

    // Throws JSONEncodingError, as WireJSON::encode.
    std::string encode(ControlResponse response);

  private:
    EncodedHolds m_holds;
    // The length of the last reply that carried the holds: the next is made in one allocation.
    std::size_t m_lastLength = 0;
};

} // namespace oculant
