#pragma once

#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantPlatform/Foundation/Executor.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace oculant {

class AppModel;

// Carries control requests from the socket's connection threads to the model on the main
// thread and their answers back. Connection threads share ownership of it, so it outlives the
// application delegate that closes it at quit; once closed it never touches the main thread
// again, and requests still waiting for the model get the quitting reply.
class ControlBridge : public std::enable_shared_from_this<ControlBridge> {
public:
    // `executor` is the main thread's; it must outlive the bridge's `close()`.
    static std::shared_ptr<ControlBridge> create(Executor& executor, std::weak_ptr<AppModel> model);

    // Any thread. Waits for as long as the model takes to answer (an administrator prompt may
    // take minutes), unless the bridge is closed meanwhile.
    ControlResponse answer(const ControlRequest& request);

    // Main thread, at quit.
    void close();

private:
    ControlBridge(Executor& executor, std::weak_ptr<AppModel> model)
        : m_executor(&executor), m_model(std::move(model)) {}

    using Slot = std::shared_ptr<std::optional<ControlResponse>>;
    void deliver(const Slot& slot, ControlResponse response);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Executor* m_executor; // none once closed
    std::weak_ptr<AppModel> m_model;
};

} // namespace oculant
