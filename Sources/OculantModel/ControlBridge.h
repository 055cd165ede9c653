#pragma once

#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantPlatform/Foundation/Executor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace oculant {

class AppModel;

// Carries control requests from the socket's thread to the model on the main thread and their
// answers back, without anyone waiting for them. The socket's replies share ownership of it,
// so it outlives the application delegate that closes it at quit; once closed it never touches
// the main thread again, and requests still waiting for the model get the quitting reply.
class ControlBridge : public std::enable_shared_from_this<ControlBridge> {
public:
    using Reply = std::function<void(ControlResponse)>;

    // `executor` is the main thread's; it must outlive the bridge's `close()`.
    static std::shared_ptr<ControlBridge> create(Executor& executor, std::weak_ptr<AppModel> model);

    // Whether the caller has given up on its request (the control socket's client closed its
    // connection). Asked on the main thread; may be empty.
    using CallerGone = std::function<bool()>;

    // Any thread; returns at once. `reply` is called once: on the main thread with the model's
    // answer, however long the model takes (an administrator prompt may take minutes), or with
    // the quitting reply when the bridge is closed first (at once when it already is). When
    // `callerGone` says so right before the model would act on the request, the request is not
    // carried out and `reply` is dropped without a call.
    void answer(const ControlRequest& request, Reply reply, CallerGone callerGone = {});

    // Main thread, at quit.
    void close();

private:
    ControlBridge(Executor& executor, std::weak_ptr<AppModel> model)
        : m_executor(&executor), m_model(std::move(model)) {}

    void deliver(std::uint64_t request, ControlResponse response);
    void drop(std::uint64_t request);
    Reply take(std::uint64_t request); // the request's reply, no longer waiting; empty when none

    std::mutex m_mutex;
    Executor* m_executor; // none once closed
    std::weak_ptr<AppModel> m_model;
    std::unordered_map<std::uint64_t, Reply> m_waiting; // requests handed to the main thread
    std::uint64_t m_nextRequest = 0;
};

} // namespace oculant
