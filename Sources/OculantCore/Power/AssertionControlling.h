#pragma once

#include "OculantCore/Holds/Hold.h"
#include "OculantPlatform/Foundation/Date.h"

#include <set>
#include <string>
#include <vector>

namespace oculant {

// The seam through which the application model and the run command drive power assertions.
//
// Real implementation: `NativeAssertions` (over the assertion table and the system locks). No
// stand-in: the assertion table exists everywhere. Fake: `RecordingAssertions` in
// tests/support/AppModelFixture.h.
class AssertionControlling {
  public:
    virtual ~AssertionControlling() = default;

    // The assertion types held and still known to the system.
    virtual std::set<std::string> activeTypes() const = 0;
    // Makes the assertions match the complete current set of holds; throws PowerAssertionError
    // after releasing everything.
    virtual void synchronize(const std::vector<Hold>& holds, Date now) = 0;
    virtual void releaseAll() = 0;
};

} // namespace oculant
