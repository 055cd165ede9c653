#include "OculantModel/ControlBridge.h"

#include "OculantControl/Protocol/ControlOrigin.h"
#include "OculantControl/Protocol/ControlReplyCode.h"
#include "OculantModel/AppModel.h"
#include "OculantModel/ModelText.h"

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

ControlResponse ControlBridge::answer(const ControlRequest& request) {
    auto slot = std::make_shared<std::optional<ControlResponse>>();
    std::unique_lock lock(m_mutex);
    if (!m_executor)
        return quitting();
    // Posting only queues the work, so it is done under the lock: `close()` cannot slip in
    // between the check above and the post, and the executor is never used after it.
    m_executor->post([self = shared_from_this(), model = m_model, request, slot] {
        auto owner = model.lock();
        if (!owner) {
            self->deliver(slot, quitting());
            return;
        }
        owner->control(request, ControlOrigin::commandLine,
                       [self, slot](ControlResponse response) { self->deliver(slot, std::move(response)); });
    });
    m_changed.wait(lock, [&] { return slot->has_value() || !m_executor; });
    return slot->has_value() ? std::move(**slot) : quitting();
}

void ControlBridge::deliver(const Slot& slot, ControlResponse response) {
    {
        std::lock_guard lock(m_mutex);
        *slot = std::move(response);
    }
    m_changed.notify_all();
}

void ControlBridge::close() {
    {
        std::lock_guard lock(m_mutex);
        m_executor = nullptr;
    }
    m_changed.notify_all();
}

} // namespace oculant
