/*
 * Routes one control request to a WakeEngine and turns the outcome into a reply. handle chooses
 * how a deadline's calendar is found. respond ticks the engine, lets act carry out the action, and
 * catches every error into a failure reply. startHold gathers the start steps that several actions
 * share. Each reply carries the engine's snapshot as it stands after the request, and changes made
 * before an error are kept.
 */
#include "OculantControl/Protocol/ControlRouter.h"

#include "OculantControl/Protocol/ControlReplyCode.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantCore/Time/TimeInput.h"

namespace oculant::ControlRouter {

namespace {

constexpr const char* closedLidNeedsApp = "Closed-lid requests require the Oculant app.";
constexpr const char* packageNeedsApp = "Package preparation requires the Oculant app.";
constexpr const char* lidPermissionNeedsApp = "Closed-lid permission requires the Oculant app.";

// Lease and runner holds take their source from the action, whatever the origin; every other start
// takes it from where the request entered, so a start sent through a URL becomes a url hold.
HoldSource sourceFor(ControlAction action, ControlOrigin origin) {
    if (action == ControlAction::lease)
        return HoldSource::lease;
    if (action == ControlAction::runner)
        return HoldSource::runner;
    switch (origin) {
    case ControlOrigin::commandLine:
        return HoldSource::cli;
    case ControlOrigin::url:
        return HoldSource::url;
    case ControlOrigin::shortcut:
        return HoldSource::shortcut;
    }
    return HoldSource::cli;
}

// Where a deadline is read: the calendar given, or else the user's, made from the environment
// only when an end time must be read.
struct CalendarSource {
    const Calendar* calendar = nullptr;
    const UserEnvironment* environment = nullptr;
};

// The start steps shared by start, lease, runner and a toggle that finds no hold.
Hold startHold(const ControlRequest& request, WakeEngine& engine, Date now, ControlOrigin origin,
               const CalendarSource& calendar) {
    // A hold may be bounded by a length or by a clock time, but not both; giving both is refused
    // as invalidDuration before anything starts.
    if (request.duration && request.until)
        throw WakeError(WakeError::Code::invalidDuration);
    std::optional<double> duration = request.duration;
    if (request.until) {
        // The calendar is built from the environment only here, so a request without until never
        // reads the environment. If TimeInput::until yields a moment 90 minutes after now,
        // duration becomes 5400 seconds.
        const Date deadline = calendar.calendar
                                  ? TimeInput::until(*request.until, now, *calendar.calendar)
                                  : TimeInput::until(*request.until, now, Calendar::of(*calendar.environment));
        duration = deadline.since(now);
    }
    return engine.start({.source = sourceFor(request.action, origin),
                         .label = request.label,
                         .duration = duration,
                         .displayAwake = request.displayAwake,
                         .lowPowerOverride = request.lowPowerOverride,
                         // A lease may name the id it wants, so that asking again is safe.
                         .id = request.action == ControlAction::lease ? request.id : std::nullopt},
                        now);
}

// Runs the action; returns the id a success reply carries.
std::optional<UUID> act(const ControlRequest& request, WakeEngine& engine, Date now, ControlOrigin origin,
                        const CalendarSource& calendar) {
    switch (request.action) {
    case ControlAction::status:
        return std::nullopt;
    case ControlAction::start:
    case ControlAction::lease:
    case ControlAction::runner:
        return startHold(request, engine, now, origin, calendar).id;
    case ControlAction::renew:
        // A renewal needs both the hold and its new length; a missing one is refused as
        // invalidDuration, not as holdNotFound.
        if (!request.id || !request.duration)
            throw WakeError(WakeError::Code::invalidDuration);
        engine.renew(*request.id, *request.duration, now);
        return request.id;
    case ControlAction::release:
        if (request.id) {
            // Only a hold the engine reports as releasable is stopped; any other id gets
            // holdNotFound.
            if (!engine.releasableHold(*request.id))
                throw WakeError(WakeError::Code::holdNotFound);
            engine.stop(*request.id, HoldEndReason::stopped, now);
        } else {
            // Without an id, the label picks the holds; a request that names no label carries
            // defaultLabel, so it selects by "Command line".
            const auto holds = engine.releasableHolds(request.label);
            if (holds.empty())
                throw WakeError(WakeError::Code::holdNotFound);
            for (const auto& hold : holds)
                engine.stop(hold.id, HoldEndReason::stopped, now);
        }
        return std::nullopt;
    case ControlAction::stopAll:
        engine.stopAll(HoldEndReason::stopped, now);
        return std::nullopt;
    case ControlAction::toggle:
        // Toggle stops everything when any hold exists and otherwise starts one, so two toggles in
        // a row from an empty engine end with no holds.
        if (!engine.holds().empty()) {
            engine.stopAll(HoldEndReason::stopped, now);
            return std::nullopt;
        }
        return startHold(request, engine, now, origin, calendar).id;
    case ControlAction::helperStatus:
    case ControlAction::helperSetup:
    case ControlAction::helperRemove:
    case ControlAction::prepareUpdate:
    case ControlAction::prepareUninstall:
        throw InputError(packageNeedsApp);
    case ControlAction::lidPermissionStatus:
    case ControlAction::lidPermissionInstall:
    case ControlAction::lidPermissionRemove:
        throw InputError(lidPermissionNeedsApp);
    }
    throw InputError(packageNeedsApp);
}

} // namespace

namespace {

ControlResponse respond(const ControlRequest& request, WakeEngine& engine, Date now, ControlOrigin origin,
                        const CalendarSource& calendar) {
    // The request is refused before the tick, so it leaves the engine untouched; the reply still
    // carries the snapshot.
    if (request.closedLid)
        return ControlResponse::failure(closedLidNeedsApp, std::string(ControlReplyCode::invalidRequest),
                                        engine.snapshot());
    try {
        // The tick runs before the action and is kept even when the action then fails.
        engine.tick(now);
        const auto id = act(request, engine, now, origin, calendar);
        ControlResponse reply;
        reply.ok = true;
        reply.id = id;
        reply.snapshot = engine.snapshot();
        return reply;
    } catch (const WakeError& error) {
        // Engine refusals keep their own code, the WakeError raw value, with its description as
        // the message.
        return ControlResponse::failure(std::string(error.description()), std::string(error.rawValue()),
                                        engine.snapshot());
    } catch (const InputError& error) {
        // Requests the router does not serve are refused with invalidRequest and their text shown
        // as it is.
        return ControlResponse::failure(error.text(), std::string(ControlReplyCode::invalidRequest),
                                        engine.snapshot());
    } catch (const std::exception& error) {
        // Every other standard exception also becomes invalidRequest with its what() text, so
        // handle never lets one escape.
        return ControlResponse::failure(error.what(), std::string(ControlReplyCode::invalidRequest),
                                        engine.snapshot());
    }
}

} // namespace

ControlResponse handle(const ControlRequest& request, WakeEngine& engine, Date now, ControlOrigin origin,
                       const UserEnvironment& environment) {
    // The environment is passed through unread; respond turns it into a calendar only for a
    // request with until.
    return respond(request, engine, now, origin, CalendarSource{.environment = &environment});
}

ControlResponse handle(const ControlRequest& request, WakeEngine& engine, Date now, ControlOrigin origin,
                       const Calendar& calendar) {
    return respond(request, engine, now, origin, CalendarSource{.calendar = &calendar});
}

} // namespace oculant::ControlRouter
