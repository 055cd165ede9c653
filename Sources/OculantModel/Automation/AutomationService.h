#pragma once

#include "OculantModel/Automation/ScriptOperation.h"
#include "OculantModel/Automation/ScriptStartOptions.h"
#include "OculantModel/Automation/ScriptValue.h"
#include "OculantPlatform/Foundation/UUID.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace oculant {

class AppModel;
class Clock;
class Executor;
struct ControlRequest;
struct ControlResponse;
enum class ControlOrigin;

// The one way the in-process automation entry points (the Shortcuts actions, the Control Center
// toggle and the scripting suite on the session bus) reach the model. Every operation first waits
// briefly for a bound model, then sends a control request as the socket does, or calls one of the
// model's automation operations, and answers with a plain result or the failure (InputError, or
// the model's and the duration parser's own errors). Lives on the executor's thread; completions
// run there, possibly later. Holds the model weakly.
class AutomationService {
public:
    static constexpr double defaultReadinessTimeout = 5;
    // Between two looks for the model while it waits.
    static constexpr double readinessPollInterval = 0.02;

    static constexpr std::string_view notStartedText = "Oculant hasn't finished starting. Try again after it opens.";
    static constexpr std::string_view unavailableText = "Oculant is unavailable or quitting.";
    static constexpr std::string_view commandFailedText = "Oculant couldn't finish the command.";
    static constexpr std::string_view noHoldIDText = "Oculant didn't return a hold ID.";
    static constexpr std::string_view phraseAndMinutesText = "Choose a duration phrase or minutes, not both.";
    static constexpr std::string_view minutesRangeText =
        "Duration must be positive and no more than ten years. Leave it empty for indefinite.";
    static constexpr std::string_view noSnapshotText = "Awake state is unavailable.";
    static constexpr std::string_view closedLidChangingText =
        "Closed-lid is still changing. Wait for confirmation before querying it.";
    static constexpr std::string_view closedLidUnknownText = "Closed-lid permission state is unknown.";

    // `user` is the user's environment, whose calendar reads the duration phrases' clock times.
    AutomationService(Executor& executor, const Clock& clock, UserEnvironment user,
                      double readinessTimeout = defaultReadinessTimeout);
    ~AutomationService();
    AutomationService(const AutomationService&) = delete;
    AutomationService& operator=(const AutomationService&) = delete;

    // Bound: calls proceed at once. Unavailable: they fail at once.
    void bind(const std::shared_ptr<AppModel>& model);
    void unavailable();

    using Done = std::function<void(std::exception_ptr error)>;
    using Started = std::function<void(std::optional<UUID> id, std::exception_ptr error)>;
    using Text = std::function<void(std::optional<std::string> text, std::exception_ptr error)>;
    using Value = std::function<void(std::optional<ScriptValue> value, std::exception_ptr error)>;

    // A "Shortcut" hold of `duration` seconds (absent: indefinite); display awake absent means
    // the opposite of the settings' allowDisplaySleep.
    void start(std::optional<double> duration, std::optional<bool> displayAwake, Started done);
    // The same from a duration phrase or minutes (not both); checked before the wait.
    void start(const std::optional<std::string>& phrase, std::optional<double> minutes,
               std::optional<bool> displayAwake, Started done);
    void startScript(const ScriptStartOptions& options, Started done);
    // Ends every hold, which also pauses automation.
    void stop(Done done);
    // The Control Center toggle: off ends every hold; on starts a 900-second hold when none exists.
    void setAwakeFromControl(bool on, Done done);
    // The multi-line status text.
    void status(Text done);
    void setClosedLid(UUID id, bool enabled, Done done);
    void setTriggersEnabled(bool enabled, Done done);
    // One scripting command; `options` only for `start`.
    void script(ScriptOperation operation, const std::optional<ScriptStartOptions>& options, Value done);

private:
    using Ready = std::function<void(std::shared_ptr<AppModel> model, std::exception_ptr error)>;
    void ready(Ready then);
    void poll(double deadline, Ready then);
    // Sends one request; `then` gets the reply when it is ok, `failed` the mapped error otherwise.
    static void send(AppModel& model, const ControlRequest& request, ControlOrigin origin,
                     std::function<void(ControlResponse)> then, const Done& failed);
    // The query commands' answers, read from the live model. Throws InputError.
    static ScriptValue query(const AppModel& model, ScriptOperation operation);

    Executor& m_executor;
    const Clock& m_clock;
    UserEnvironment m_user;
    double m_readinessTimeout;
    std::weak_ptr<AppModel> m_model;
    bool m_unavailable = false;
    // Timers of waiting callers do nothing once the service is gone.
    std::shared_ptr<AutomationService*> m_self = std::make_shared<AutomationService*>(this);
};

} // namespace oculant
