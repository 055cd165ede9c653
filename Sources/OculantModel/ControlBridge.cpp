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

std::shared_ptr<ControlBridge> ControlBridge::create(std::weak_ptr<AppModel> model) {
    return std::shared_ptr<ControlBridge>(new ControlBridge(std::move(model)));
}

void ControlBridge::answer(const ControlRequest& request, Reply reply, CallerGone callerGone) {
    const auto owner = m_closed ? nullptr : m_model.lock();
    if (!owner) {
        reply(quitting());
        return;
    }
    // A caller that gave up while its request waited (the main thread was busy) is not
    // answered, and what it asked for is not done: a retry must not find it done twice.
    if (callerGone && callerGone()) {
        Log("Control").info("A {} request was not carried out: its caller had stopped waiting.",
                            rawValue(request.action));
        return;
    }
    const auto id = m_nextRequest++;
    m_waiting.emplace(id, std::move(reply));
    owner->control().control(request, ControlOrigin::commandLine,
                             [self = shared_from_this(), id](ControlResponse response) {
                                 self->deliver(id, std::move(response));
                             });
}

// The first answer for a request is passed on; a late one, after `close()` answered, goes nowhere.
void ControlBridge::deliver(std::uint64_t request, ControlResponse response) {
    const auto waiting = m_waiting.find(request);
    if (waiting == m_waiting.end())
        return;
    Reply reply = std::move(waiting->second);
    m_waiting.erase(waiting);
    reply(std::move(response));
}

void ControlBridge::close() {
    m_closed = true;
    std::unordered_map<std::uint64_t, Reply> waiting;
    waiting.swap(m_waiting);
    for (auto& [id, reply] : waiting)
        reply(quitting());
}

} // namespace oculant
