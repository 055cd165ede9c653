#pragma once

#include "OculantCore/Time/Calendar.h"
#include "OculantPlatform/Foundation/Date.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace oculant::test {

inline Calendar newYork() { return Calendar("America/New_York"); }

// An instant written in ISO 8601 with its offset, e.g. "2026-03-08T03:00:00-04:00".
inline Date at(const std::string& iso) {
    auto date = Date::parseISO8601(iso);
    if (!date)
        throw std::runtime_error("bad test date " + iso);
    return *date;
}

// Found next to this file's folder: tests/fixtures/<relative>.
inline std::filesystem::path fixturePath(const std::string& relative) {
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures" / relative;
}

} // namespace oculant::test
