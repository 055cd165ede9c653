#pragma once

#include "OculantCore/Holds/Hold.h"

#include <vector>

namespace oculant {

// Holds put aside while another user is active.
struct UserReturnRestoration {
    std::vector<Hold> holds;
    bool wasPaused = false; // whether automation was paused when the first of them was captured

    friend bool operator==(const UserReturnRestoration&, const UserReturnRestoration&) = default;
};

} // namespace oculant
