#pragma once

#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Protocol/ControlResponse.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

namespace oculant {

class AppModel;

// Hands control requests to the model and its answers back, on the main thread, where both the
// model and the control socket live. The socket's replies share ownership of it, so it outlives
// the application delegate that closes it at quit; once closed it never reaches the model again,
// and requests still waiting for the model's answer get the quitting reply.
class ControlBridge : public std::enable_shared_from_this<ControlBridge> {
public:
    using Reply = std::function<void(ControlResponse)>;

    static std::shared_ptr<ControlBridge> create(std::weak_ptr<AppModel> model);

    // Whether the caller has given up on its request (the control socket's client closed its
    // connection). May be empty.
    using CallerGone = std::function<bool()>;

    // Main thread. `reply` is called once: with the model's answer, before `answer` returns when
    // the model answers at once, else whenever it does (an administrator prompt may take
    // minutes); or with the quitting reply when the bridge is closed first (at once when it
    // already is). When `callerGone` says so right before the model would act on the request,
    // the request is not carried out and `reply` is dropped without a call.
    void answer(const ControlRequest& request, Reply reply, CallerGone callerGone = {});

    // Main thread, at quit.
    void close();

private:
    explicit ControlBridge(std::weak_ptr<AppModel> model) : m_model(std::move(model)) {}

    void deliver(std::uint64_t request, ControlResponse response);

    std::weak_ptr<AppModel> m_model;
    bool m_closed = false;
    std::unordered_map<std::uint64_t, Reply> m_waiting; // requests the model has not answered yet
    std::uint64_t m_nextRequest = 0;
};

} // namespace oculant
