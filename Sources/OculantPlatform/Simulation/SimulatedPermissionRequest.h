#pragma once

#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Simulation/SimulatedClosedLid.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"

namespace oculant {

// The simulated system asks the user for a permission: while the fact's `authorization` is 0
// (not determined), its `request` answer, when it has one, becomes the authorization. Runs
// under the fact lock; a missing root or file, a file that does not decode and a root that
// cannot be written answer nothing.
template <typename Fact> void answerSimulatedPermissionRequest(const SimulatedRoot& root) {
    if (!root)
        return;
    try {
        withFactLock(*root, [&] {
            const auto found = SimulatedFacts::lookup(*root, Fact::group);
            if (!found.value)
                return;
            auto fact = Fact::fromJSON(*found.value);
            if (fact.authorization != 0 || !fact.request)
                return;
            fact.authorization = *fact.request;
            SimulatedFacts::write(*root, Fact::group, fact.toJSON());
        });
    } catch (const JSONDecodeError&) {
    } catch (const FileError&) {
    }
}

} // namespace oculant
