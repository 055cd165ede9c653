#pragma once

#include <functional>
#include <optional>
#include <string>

namespace oculant {

class ClosedLidFeature;
class HistoryFeature;
class LifecycleFeature;
class ModelCore;
class StatusPresentation;
class TriggersFeature;
enum class ControlAction;
enum class ControlOrigin;
struct ControlRequest;
struct ControlResponse;

// The answers to control requests (the command-line tool's socket, links): hold requests through
// the router, the closed-lid permission and package preparation. Reaches closed lid, the
// lifecycle (package preparation), the status presentation (the attention text `status`
// carries in settings recovery), the triggers (why their files could not be loaded) and the
// history (why it is not recorded, which `status` says).
class ControlFeature {
  public:
    ControlFeature(ModelCore& core, ClosedLidFeature& closedLid, LifecycleFeature& lifecycle,
                   const StatusPresentation& status, const TriggersFeature& triggers,
                   const HistoryFeature& history, int processID);

    ControlFeature(const ControlFeature&) = delete;
    ControlFeature& operator=(const ControlFeature&) = delete;

    // Answers one request; `completion` runs on the executor's thread, possibly later.
    void control(const ControlRequest& request, ControlOrigin origin,
                 std::function<void(ControlResponse)> completion);

  private:
    ControlResponse refusal(const std::string& message, const std::string& code) const;
    void holdBranch(const ControlRequest& request, ControlOrigin origin,
                    std::function<void(ControlResponse)> completion);
    // Fills in the state a hold request's reply carries as it is now.
    void finishHoldReply(ControlAction action, ControlResponse& reply) const;
    void controlLidPermission(ControlAction action, std::optional<std::string> deprecationNote,
                              std::function<void(ControlResponse)> completion);
    void controlPackage(const ControlRequest& request, std::function<void(ControlResponse)> completion);

    ModelCore& m_core;
    ClosedLidFeature& m_closedLid;
    LifecycleFeature& m_lifecycle;
    const StatusPresentation& m_status;
    const TriggersFeature& m_triggers;
    const HistoryFeature& m_history;
    int m_processID;
};

} // namespace oculant
