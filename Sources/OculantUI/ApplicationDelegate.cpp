#include "OculantUI/ApplicationDelegate.h"

#include "OculantControl/Protocol/ControlReplyCode.h"
#include "OculantCore/Power/NativeAssertions.h"
#include "OculantCore/Power/SystemPower.h"
#include "OculantPlatform/Foundation/Clock.h"

#include <chrono>
#include <future>
#include <unistd.h>

namespace oculant {

namespace {
// How long a connection's worker waits for the main thread to answer its request.
constexpr auto replyWait = std::chrono::seconds(30);
} // namespace

ApplicationDelegate::ApplicationDelegate() = default;

ApplicationDelegate::~ApplicationDelegate() { terminate(); }

std::optional<std::string> ApplicationDelegate::start() {
    const SocketEndpoint endpoint = SocketEndpoint::current();

    AppModel::Environment environment{endpoint};
    environment.readPower = [] { return SystemPower::read(); };
    environment.assertions = std::make_shared<NativeAssertions>();
    environment.executor = &m_executor;
    environment.clock = &SystemClock::shared();
    environment.processID = static_cast<int>(::getpid());
    m_model = AppModel::create(std::move(environment));

    try {
        m_server = std::make_unique<LocalSocketServer>(
            m_model->endpoint(), [this](const ControlRequest& request) { return handle(request); });
    } catch (const std::exception& error) {
        m_log.error("Startup failed: {}", error.what());
        m_model.reset();
        return std::string(error.what());
    }
    m_started = true;

    m_model->begin();
    return std::nullopt;
}

ControlResponse ApplicationDelegate::handle(const ControlRequest& request) {
    // Runs on a connection's worker thread: the model answers on the main thread.
    auto promise = std::make_shared<std::promise<ControlResponse>>();
    auto reply = promise->get_future();
    std::weak_ptr<AppModel> weak = m_model;
    m_executor.post([weak, request, promise] {
        auto model = weak.lock();
        if (!model) {
            ControlResponse response;
            response.message = "Oculant is quitting.";
            response.code = std::string(ControlReplyCode::unavailable);
            promise->set_value(response);
            return;
        }
        model->control(request, ControlOrigin::commandLine,
                       [promise](ControlResponse response) { promise->set_value(std::move(response)); });
    });
    if (reply.wait_for(replyWait) != std::future_status::ready) {
        ControlResponse response;
        response.message = "Oculant is quitting.";
        response.code = std::string(ControlReplyCode::unavailable);
        return response;
    }
    return reply.get();
}

void ApplicationDelegate::terminate() {
    if (m_terminated || !m_started)
        return;
    m_terminated = true;
    m_model->shutdown();
    m_server->stop();
}

} // namespace oculant
