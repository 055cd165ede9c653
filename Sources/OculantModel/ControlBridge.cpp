#include "OculantModel/ControlBridge.h"

#include "OculantControl/Protocol/ControlOrigin.h"
#include "OculantControl/Protocol/ControlReplyCode.h"
#include "OculantModel/AppModel.h"
#include "OculantModel/Features/ControlFeature.h"
#include "OculantModel/ModelText.h"
#include "OculantPlatform/Foundation/Log.h"


namespace oculant {

namespace {

ControlResponse quitting() {
    ControlResponse response;
    response.ok = false;
    response.message = std::string(ModelText::quitting);
    response.code = std::string(ControlReplyCode::unavailable);
    return response;
}

} // namespace

std::shared_ptr<ControlBridge> ControlBridge::create(Executor& executor, std::weak_ptr<AppModel> model) {
    return std::shared_ptr<ControlBridge>(new ControlBridge(executor, std::move(model)));
}

void ControlBridge::answer(const ControlRequest& request, Reply reply, CallerGone callerGone) {
    std::unique_lock lock(m_mutex);
    if (!m_executor) {
        lock.unlock();
        reply(quitting());
        return;
    }
    const auto id = m_nextRequest++;
    m_waiting.emplace(id, std::move(reply));
    // Posting only queues the work, so it is done under the lock: `close()` cannot slip in
    // between the check above and the post, and the executor is never used after it.
    m_executor->post([self = shared_from_this(), model = m_model, request, id, callerGone = std::move(callerGone)] {
        auto owner = model.lock();
        if (!owner) {
            self->deliver(id, quitting());
            return;
        }
        // A caller that gave up while the request waited for the main thread (it was busy or
        // stopped) is not answered, and what it asked for is not done: a retry must not find
        // it done twice.
        if (callerGone && callerGone()) {
            Log("Control").info("A {} request was not carried out: its caller had stopped waiting.",
                                rawValue(request.action));
            self->drop(id);
            return;
        }
        owner->control().control(request, ControlOrigin::commandLine, [self, id](ControlResponse response) {
            self->deliver(id, std::move(response));
        });
    });
}

// The first answer for a request is passed on; a late one, after `close()` answered, goes nowhere.
void ControlBridge::deliver(std::uint64_t request, ControlResponse response) {
    if (Reply reply = take(request))
        reply(std::move(response));
}

void ControlBridge::drop(std::uint64_t request) {
    // Destroyed outside the lock: dropping a socket's reply hands its connection back.
    (void)take(request);
}

ControlBridge::Reply ControlBridge::take(std::uint64_t request) {
    std::lock_guard lock(m_mutex);
    const auto waiting = m_waiting.find(request);
    if (waiting == m_waiting.end())
        return {};
    Reply reply = std::move(waiting->second);
    m_waiting.erase(waiting);
    return reply;
}

void ControlBridge::close() {
    std::unordered_map<std::uint64_t, Reply> waiting;
    {
        std::lock_guard lock(m_mutex);
        m_executor = nullptr;
        waiting.swap(m_waiting);
    }
    for (auto& [id, reply] : waiting)
        reply(quitting());
}

} // namespace oculant
