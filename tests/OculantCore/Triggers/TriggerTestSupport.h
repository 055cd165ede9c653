/*
 * Gives trigger tests a New York calendar and paths into tests/fixtures, found from this header's
 * own location.
 */
#pragma once

#include "OculantCore/Time/Calendar.h"
#include "support/Dates.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace oculant::test {

inline Calendar newYork() { return Calendar("America/New_York"); }

// Found next to this file's folder: tests/fixtures/<relative>.
inline std::filesystem::path fixturePath(const std::string& relative) {
    // Three parent steps climb from the Triggers folder up to tests.
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures" / relative;
}

} // namespace oculant::test
