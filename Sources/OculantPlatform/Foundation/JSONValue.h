#pragma once

// The complete JSON value type. JSON.h only names it, which is all a declaration needs; code that
// builds, reads or holds JSON values includes this header. Keep it out of headers wherever the
// code that needs it can live in a .cpp: the full library costs every file that includes it
// more time to compile than most of our own sources do.

#include "OculantPlatform/Foundation/JSON.h"

#include <nlohmann/json.hpp>
