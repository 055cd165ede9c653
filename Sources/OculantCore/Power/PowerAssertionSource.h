#pragma once

#include "OculantPlatform/Foundation/JSON.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace oculant {

// Where the assertion inspector gets the system's power assertions.
//
// Real implementation: `SystemPowerAssertionSource` (the assertion table). No stand-in: the
// table exists everywhere. Fake: `FakeSource` in tests/OculantCore/Power/AssertionInspectorTests.cpp.
class PowerAssertionSource {
  public:
    virtual ~PowerAssertionSource() = default;

    // Process id → one property object per assertion that process holds.
    virtual std::map<std::int32_t, std::vector<JSON>> assertionsByProcess() const = 0;
    // Assertion type → its current system-wide level.
    virtual std::map<std::string, std::int64_t> assertionStatus() const = 0;
};

} // namespace oculant
