#pragma once

#include "OculantCore/ClosedLid/Session/ClosedLidSessionGuard.h"
#include "OculantCore/ClosedLid/Service/HelperReply.h"
#include "OculantCore/ClosedLid/Service/HelperRequest.h"
#include "OculantServices/ClosedLid/ClosedLidFailure.h"

#include <functional>
#include <variant>

namespace oculant {

// The closed-lid controller's channel to the closed-lid service. Used on the main thread only.
//
// Real implementation: `LocalClosedLidTransport` (the service inside this process). No stand-in:
// the service is always in this process. Fake: `FakeTransport` in
// tests/OculantServices/ClosedLid/ClosedLidControllerTests.cpp.
class HelperTransporting {
public:
    virtual ~HelperTransporting() = default;

    // The service's reply, or the transport's own failure: what the service threw instead of
    // answering, classified where it was caught.
    using Result = std::variant<HelperReply, ClosedLidFailure>;
    // Hands one request to the service; `completion` runs later on the main thread.
    virtual void send(const HelperRequest& request, std::function<void(Result)> completion) = 0;
    // The client is done: its lease, if any, is released on the service side.
    virtual void invalidate() = 0;
    // Starts the service's periodic work, where it has any; otherwise the first request does.
    virtual void startService() {}

    // What the closed-lid permission model asks of the service's session guard; each answers on
    // the main thread. Without a guard: `notChecked`, and no restore acknowledged.
    virtual void recovery(std::function<void(ClosedLidSessionGuard::Recovery)> completion) { completion({}); }
    virtual void acknowledgeRestore(std::function<void(bool)> completion) { completion(false); }
    // The permission was just set up: a service that waits for it tries again now; answers once
    // that try has ended (at once where nothing waits).
    virtual void retryForPermission(std::function<void()> completion) { completion(); }

    // Called by the transport when its connection to the service is lost.
    std::function<void()> onDisconnect;
    // Called by the transport, on the main thread, when the service changed without a request
    // of this client's (its own periodic work ended the lease or settled a phase, or it let go
    // of the client's lease): the state of the client's last reply may no longer hold.
    std::function<void()> onServiceChange;
};

} // namespace oculant
