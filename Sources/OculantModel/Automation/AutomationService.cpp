/*
 * Answers automation requests from shortcut actions, the Control Center toggle and scripting by
 * forwarding them to the application model once one is bound. Each request first passes through
 * ready/poll, which waits for bind, for unavailable, or for the readiness timeout. While waiting,
 * it re-checks on the executor every readinessPollInterval. Requests then become ControlRequests
 * sent through the model's control feature, or calls on its automation feature. Replies are turned
 * into hold ids, status text, script values or errors. Failures travel to the callbacks as
 * exception_ptr values, mostly InputError carrying the text shown to the user. The model is held
 * weakly and re-locked inside reply callbacks.
 */
#include "OculantModel/Automation/AutomationService.h"

#include "OculantControl/Protocol/ControlAction.h"
#include "OculantControl/Protocol/ControlOrigin.h"
#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantCore/Time/TimeInput.h"
#include "OculantModel/AppModel.h"
#include "OculantModel/Features/AutomationFeature.h"
#include "OculantPlatform/Foundation/InertText.h"
#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantModel/Features/ControlFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/Executor.h"

#include <algorithm>
#include <cmath>

namespace oculant {

namespace {

// Ten years of 365.25 days, in minutes and in seconds.
constexpr double longestMinutes = 5'259'600;
constexpr double longestSeconds = 315'576'000;
// The Control Center toggle's hold.
constexpr double controlHoldSeconds = 900;

// Wraps the text so callbacks can receive it as an error value without anything being thrown.
std::exception_ptr inputError(std::string_view text) { return std::make_exception_ptr(InputError(std::string(text))); }

// Every request sent here: no id, no deadline, nothing of the lid or the override.
ControlRequest request(ControlAction action, std::string label, std::optional<double> duration = std::nullopt,
                       bool displayAwake = false) {
    ControlRequest made;
    made.action = action;
    made.label = std::move(label);
    made.duration = duration;
    made.displayAwake = displayAwake;
    return made;
}

// The query paths in this file use this request as a round trip through the control feature before
// they read the model.
ControlRequest statusRequest() { return request(ControlAction::status, "Command line"); }

// While the helper is busy or an enable is pending, the closed-lid state a reply carries may
// already be stale.
bool closedLidChanging(const AppModel& model) {
    return model.closedLid().controller().busy() || model.closedLid().controller().pendingEnable();
}

// Being in the middle of a change wins over anything the reply says. "off" needs a readback that
// confirms the helper is disabled. For example, a helper that is not enabled but has an
// unconfirmed readback reports "unknown".
std::string closedLidStateWord(const ControlResponse& reply, bool changing) {
    if (changing)
        return "changing (unconfirmed)";
    if (!reply.helper)
        return "unknown";
    if (reply.helper->enabled)
        return "on";
    if (reply.helper->readback.confirmedDisabled())
        return "off";
    return "unknown";
}

// Builds one summary line, three labelled lines, and then one line per hold with its id, its label
// passed through inertText, its source, and its ISO 8601 expiry or "indefinitely".
std::string statusText(const ControlResponse& reply, const EngineSnapshot& snapshot, bool changing) {
    const auto& holds = snapshot.holds;
    const bool closedLid = std::any_of(holds.begin(), holds.end(), [](const Hold& hold) { return hold.wantsClosedLid(); });
    std::string text = holds.empty() ? "Sleeping normally" : "Keeping awake";
    text += std::string("\nAutomation: ") + (snapshot.automationPaused ? "paused" : "running");
    text += std::string("\nClosed-lid requested: ") + (closedLid ? "yes" : "no");
    text += "\nClosed-lid permission state: " + closedLidStateWord(reply, changing);
    for (const auto& hold : holds)
        text += "\n" + hold.id.string() + ": " + inertText(hold.label) + ", " + std::string(rawValue(hold.source)) + ", " +
                (hold.expiry ? hold.expiry->iso8601() : "indefinitely");
    return text;
}

// Encodes the answer as -3 for no holds and 0 when any non-trigger hold has no expiry. It gives -1
// when a trigger hold exists and no such indefinite hold does. Otherwise it returns the latest
// expiry, rounded up and capped at ten years.
std::int64_t remainingSeconds(const AppModel& model) {
    const auto& holds = model.engine().holds();
    if (holds.empty())
        return -3;
    if (std::any_of(holds.begin(), holds.end(),
                    [](const Hold& hold) { return !hold.expiry && hold.source != HoldSource::trigger; }))
        return 0;
    if (std::any_of(holds.begin(), holds.end(), [](const Hold& hold) { return hold.source == HoldSource::trigger; }))
        return -1;
    // Every hold reaching this loop has an expiry, because the two checks above return for
    // indefinite non-trigger holds and for any trigger hold. Starting at 0 means expiries already
    // in the past contribute 0. For example, expiries 90.2 s and 30 s ahead give ceil(90.2) = 91.
    double latest = 0;
    for (const auto& hold : holds)
        latest = std::max(latest, hold.expiry->since(model.now()));
    return static_cast<std::int64_t>(std::ceil(std::min(latest, longestSeconds)));
}

} // namespace

AutomationService::AutomationService(Executor& executor, const Clock& clock, UserEnvironment user,
                                     double readinessTimeout)
    : m_executor(executor), m_clock(clock), m_user(std::move(user)), m_readinessTimeout(readinessTimeout) {}

// Nulls the shared pointer that scheduled polls and script callbacks reach through, so any of them
// that run after destruction find no service and do nothing.
AutomationService::~AutomationService() { *m_self = nullptr; }

// Only a weak reference is kept. Clearing the flag lets waits that start after an earlier
// unavailable() succeed again.
void AutomationService::bind(const std::shared_ptr<AppModel>& model) {
    m_model = model;
    m_unavailable = false;
}

// Waits already scheduled fail at their next check, because poll looks at this flag before it
// looks for a model.
void AutomationService::unavailable() {
    m_model.reset();
    m_unavailable = true;
}

// The deadline is measured on the clock's uptime, the same scale poll compares against.
void AutomationService::ready(Ready then) { poll(m_clock.uptime() + m_readinessTimeout, std::move(then)); }

// The order of checks matters: unavailability wins over a model, and a bound model wins over an
// expired deadline.
void AutomationService::poll(double deadline, Ready then) {
    if (m_unavailable)
        return then(nullptr, inputError(unavailableText));
    if (auto model = m_model.lock())
        return then(std::move(model), nullptr);
    if (m_clock.uptime() < deadline) {
        // Captured weakly so a poll scheduled before the service is destroyed never calls into a
        // freed object.
        std::weak_ptr<AutomationService*> self = m_self;
        m_executor.schedule(readinessPollInterval, [self, deadline, then = std::move(then)]() mutable {
            if (auto service = self.lock(); service && *service)
                (*service)->poll(deadline, std::move(then));
        });
        return;
    }
    // The deadline passed while no model was ever bound.
    then(nullptr, inputError(notStartedText));
}

// `then` runs only for an ok reply. Any other reply goes to `failed` with the reply's own message,
// or commandFailedText when it carries none.
void AutomationService::send(AppModel& model, const ControlRequest& request, ControlOrigin origin,
                             std::function<void(ControlResponse)> then, const Done& failed) {
    model.control().control(request, origin, [then = std::move(then), failed](ControlResponse reply) {
        if (!reply.ok)
            return failed(inputError(reply.message.value_or(std::string(commandFailedText))));
        then(std::move(reply));
    });
}

void AutomationService::start(std::optional<double> duration, std::optional<bool> displayAwake, Started done) {
    ready([duration, displayAwake, done = std::move(done)](std::shared_ptr<AppModel> model, std::exception_ptr error) {
        if (error)
            return done(std::nullopt, error);
        // Without an explicit choice, the display is kept awake exactly when the settings do not
        // allow display sleep.
        const bool awake = displayAwake.value_or(!model->settings().allowDisplaySleep);
        send(*model, request(ControlAction::start, "Shortcut", duration, awake), ControlOrigin::shortcut,
             [done](ControlResponse reply) {
                 // An ok reply without a hold id is still reported as a failure, since callers
                 // need the id.
                 if (!reply.id)
                     return done(std::nullopt, inputError(noHoldIDText));
                 done(reply.id, nullptr);
             },
             [done](std::exception_ptr failure) { done(std::nullopt, failure); });
    });
}

// Trims ASCII whitespace first, so a phrase that is only spaces counts as absent and `minutes`, if
// given, is used. A phrase is parsed against the current time and the user's calendar, and its
// parse error is passed on as is. Minutes must lie in 0...ten years, exclusive of 0; for example,
// 90 becomes 5400 seconds. Giving neither leaves the duration empty, which asks for an indefinite
// hold.
void AutomationService::start(const std::optional<std::string>& phrase, std::optional<double> minutes,
                              std::optional<bool> displayAwake, Started done) {
    std::string trimmed = phrase.value_or("");
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    trimmed.erase(trimmed.begin(), std::find_if_not(trimmed.begin(), trimmed.end(), isSpace));
    trimmed.erase(std::find_if_not(trimmed.rbegin(), trimmed.rend(), isSpace).base(), trimmed.end());

    std::optional<double> seconds;
    if (!trimmed.empty() && minutes)
        return done(std::nullopt, inputError(phraseAndMinutesText));
    if (!trimmed.empty()) {
        try {
            seconds = TimeInput::sessionDuration(trimmed, m_clock.now(), Calendar::of(m_user));
        } catch (...) {
            return done(std::nullopt, std::current_exception());
        }
    } else if (minutes) {
        // A NaN fails every comparison, so it is refused here too.
        if (!(std::isfinite(*minutes) && *minutes > 0 && *minutes <= longestMinutes))
            return done(std::nullopt, inputError(minutesRangeText));
        seconds = *minutes * 60;
    }
    start(seconds, displayAwake, std::move(done));
}

void AutomationService::startScript(const ScriptStartOptions& options, Started done) {
    ready([options, done = std::move(done)](std::shared_ptr<AppModel> model, std::exception_ptr error) {
        if (error)
            return done(std::nullopt, error);
        model->automation().startScript(options, done);
    });
}

void AutomationService::stop(Done done) {
    ready([done = std::move(done)](std::shared_ptr<AppModel> model, std::exception_ptr error) {
        if (error)
            return done(error);
        // `done` serves as both the success path, called with no error, and the failure path.
        send(*model, request(ControlAction::stopAll, "Command line"), ControlOrigin::commandLine,
             [done](const ControlResponse&) { done(nullptr); }, done);
    });
}

// Turning the toggle off stops every hold. Turning it on first sends a status request, then starts
// a 900-second display-sleep-allowed hold only when no hold exists yet.
void AutomationService::setAwakeFromControl(bool on, Done done) {
    if (!on)
        return stop(std::move(done));
    ready([done = std::move(done)](std::shared_ptr<AppModel> model, std::exception_ptr error) {
        if (error)
            return done(error);
        std::weak_ptr<AppModel> weak = model;
        send(*model, statusRequest(), ControlOrigin::commandLine,
             [weak, done](const ControlResponse&) {
                 // The model may have gone while the status request was answered, so it is
                 // re-locked rather than captured strongly.
                 auto live = weak.lock();
                 if (!live)
                     return done(inputError(unavailableText));
                 // Any hold already keeps the Mac awake.
                 if (!live->engine().holds().empty())
                     return done(nullptr);
                 send(*live, request(ControlAction::start, "Control Center", controlHoldSeconds, false),
                      ControlOrigin::shortcut, [done](const ControlResponse&) { done(nullptr); }, done);
             },
             done);
    });
}

void AutomationService::status(Text done) {
    ready([done = std::move(done)](std::shared_ptr<AppModel> model, std::exception_ptr error) {
        if (error)
            return done(std::nullopt, error);
        std::weak_ptr<AppModel> weak = model;
        // The reply's snapshot supplies the holds. The closed-lid "changing" state comes from the
        // live model, and counts as not changing if the model is gone.
        send(*model, statusRequest(), ControlOrigin::commandLine,
             [weak, done](const ControlResponse& reply) {
                 if (!reply.snapshot)
                     return done(std::nullopt, inputError(noSnapshotText));
                 auto live = weak.lock();
                 done(statusText(reply, *reply.snapshot, live && closedLidChanging(*live)), nullptr);
             },
             [done](std::exception_ptr failure) { done(std::nullopt, failure); });
    });
}

void AutomationService::setClosedLid(UUID id, bool enabled, Done done) {
    ready([id, enabled, done = std::move(done)](std::shared_ptr<AppModel> model, std::exception_ptr error) {
        if (error)
            return done(error);
        model->automation().setClosedLid(id, enabled, done);
    });
}

void AutomationService::setTriggersEnabled(bool enabled, Done done) {
    ready([enabled, done = std::move(done)](std::shared_ptr<AppModel> model, std::exception_ptr error) {
        if (error)
            return done(error);
        // Unlike the other actions, this call reports failure by throwing, so the throw is caught
        // and handed to `done`.
        try {
            model->automation().setTriggersEnabled(enabled);
        } catch (...) {
            return done(std::current_exception());
        }
        done(nullptr);
    });
}

// Answers from the model as it stands. Closed-lid queries throw InputError while a change is under
// way or while the state is neither enabled nor confirmed disabled. Operations that are not
// queries give none.
ScriptValue AutomationService::query(const AppModel& model, ScriptOperation operation) {
    const auto& holds = model.engine().holds();
    switch (operation) {
    case ScriptOperation::isActive: return ScriptValue::makeBoolean(!holds.empty());
    case ScriptOperation::remaining: return ScriptValue::makeInteger(remainingSeconds(model));
    case ScriptOperation::displayAllowed:
        // With no holds, the answer is the setting. With holds, it is the inverse of whether the
        // engine wants the display awake.
        return ScriptValue::makeBoolean(holds.empty() ? model.settings().allowDisplaySleep
                                                      : !model.engine().desiredState().displayAwake);
    case ScriptOperation::isTrigger:
        return ScriptValue::makeBoolean(
            std::any_of(holds.begin(), holds.end(), [](const Hold& hold) { return hold.source == HoldSource::trigger; }));
    case ScriptOperation::triggersEnabled: return ScriptValue::makeBoolean(model.settings().triggersEnabled);
    case ScriptOperation::closedLidEnabled: {
        if (closedLidChanging(model))
            throw InputError(std::string(closedLidChangingText));
        const auto& state = model.closedLid().controller().state();
        if (state && state->enabled)
            return ScriptValue::makeBoolean(true);
        if (state && state->readback.confirmedDisabled())
            return ScriptValue::makeBoolean(false);
        throw InputError(std::string(closedLidUnknownText));
    }
    default: return ScriptValue::none();
    }
}

void AutomationService::script(ScriptOperation operation, const std::optional<ScriptStartOptions>& options,
                               Value done) {
    // Taken weakly so the stop branch can reach this service without keeping it alive or touching
    // it after destruction.
    std::weak_ptr<AutomationService*> self = m_self;
    ready([self, operation, options, done = std::move(done)](std::shared_ptr<AppModel> model,
                                                              std::exception_ptr error) {
        if (error)
            return done(std::nullopt, error);
        // Turns the action callbacks' single error into the script's reply: the error, or none on
        // success.
        auto finished = [done](std::exception_ptr failure) {
            if (failure)
                return done(std::nullopt, failure);
            done(ScriptValue::none(), nullptr);
        };
        try {
            // Actions return from inside the switch. Only the queries break out and continue to
            // the status request below.
            switch (operation) {
            case ScriptOperation::start:
                return model->automation().startScript(
                    options.value_or(ScriptStartOptions::defaults()),
                    [finished](std::optional<UUID>, std::exception_ptr failure) { finished(failure); });
            case ScriptOperation::stop:
                if (auto service = self.lock(); service && *service)
                    return (*service)->stop(finished);
                return finished(inputError(unavailableText));
            case ScriptOperation::allowDisplaySleep:
            case ScriptOperation::preventDisplaySleep:
                model->automation().setScriptDisplayAwake(operation == ScriptOperation::preventDisplaySleep);
                return finished(nullptr);
            case ScriptOperation::enableClosedLid:
            case ScriptOperation::disableClosedLid:
                // The target hold is whichever one the automation feature picks for scripts.
                return model->automation().setClosedLid(model->automation().scriptClosedLidTarget(),
                                                        operation == ScriptOperation::enableClosedLid,
                                                        finished);
            case ScriptOperation::enableTriggers:
            case ScriptOperation::disableTriggers:
                model->automation().setTriggersEnabled(operation == ScriptOperation::enableTriggers);
                return finished(nullptr);
            default: break;
            }
        } catch (...) {
            return finished(std::current_exception());
        }
        // The queries: the status request as a gate, then the live model.
        std::weak_ptr<AppModel> weak = model;
        send(*model, statusRequest(), ControlOrigin::commandLine,
             [weak, operation, done](const ControlResponse&) {
                 auto live = weak.lock();
                 if (!live)
                     return done(std::nullopt, inputError(unavailableText));
                 try {
                     done(query(*live, operation), nullptr);
                 } catch (...) {
                     done(std::nullopt, std::current_exception());
                 }
             },
             [done](std::exception_ptr failure) { done(std::nullopt, failure); });
    });
}

} // namespace oculant
