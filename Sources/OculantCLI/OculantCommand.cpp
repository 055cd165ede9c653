#include "OculantCLI/OculantCommand.h"
#include "OculantPlatform/Foundation/FileErrorText.h"

#include "OculantCLI/ExitStatus.h"
#include "OculantCLI/ResponseText.h"
#include "OculantPlatform/Foundation/InertText.h"
#include "OculantControl/Agents/AgentHookTool.h"
#include "OculantControl/Agents/AgentRenewerCommand.h"
#include "OculantControl/CommandLine/UsageText.h"
#include "OculantControl/Protocol/AppConnectionUnavailable.h"
#include "OculantControl/Protocol/ControlReplyCode.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantControl/Socket/AppNotAnswering.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantCore/ClosedLid/Session/ClosedLidMarkerStore.h"
#include "OculantCore/ClosedLid/Power/ClosedLidPowerReading.h"
#include "OculantCore/ClosedLid/Session/ClosedLidWatchdogCommand.h"
#include "OculantCore/Power/AssertionInspector.h"
#include "OculantCore/Power/SystemPowerAssertionSource.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantPlatform/Processes/ProcessStartTime.h"
#include "OculantPlatform/Simulation/RuntimeDirectory.h"

#include <algorithm>
#include <cstdint>
#include <istream>
#include <ostream>

namespace oculant {

namespace {

// The actions whose successful reply names a hold by its id.
bool answersWithHoldID(ControlAction action) {
    return action == ControlAction::start || action == ControlAction::lease ||
           action == ControlAction::runner || action == ControlAction::renew;
}

constexpr const char* missingCommand = "Missing command.";
constexpr const char* sleepMayStillBeOff =
    "Sleep may still be off: closed-lid was on when Oculant stopped. Start Oculant to turn sleep back on.";
constexpr const char* sleepMayStillBeOffWhileSilent =
    "Sleep may still be off: closed-lid is on in an Oculant that isn't answering.";
constexpr const char* rejected = "Oculant rejected the request.";
constexpr std::string_view automationPausedCode = "automationPaused";

// Asking for status never starts the application.
bool launchesApplication(ControlAction action) {
    return action != ControlAction::status && action != ControlAction::helperStatus &&
           action != ControlAction::lidPermissionStatus;
}

// Set-up and removal of the closed-lid permission, under both names.
bool changesLidPermission(ControlAction action) {
    return action == ControlAction::lidPermissionInstall || action == ControlAction::lidPermissionRemove ||
           action == ControlAction::helperSetup || action == ControlAction::helperRemove;
}

bool isPackagePreparation(ControlAction action) {
    return action == ControlAction::prepareUpdate || action == ControlAction::prepareUninstall;
}

std::optional<AgentHookTool> hookTool(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2 || arguments[0] != "agent")
        return std::nullopt;
    for (const auto tool : allAgentHookTools)
        if (arguments[1] == commandName(tool))
            return tool;
    return std::nullopt;
}

} // namespace

OculantCommand::OculantCommand(Streams streams, std::string programPath, SocketEndpoint endpoint,
                               Environment environment)
    : OculantCommand(streams, std::move(programPath), std::move(endpoint), std::move(environment), Timing{}) {
}

OculantCommand::OculantCommand(Streams streams, std::string programPath, SocketEndpoint endpoint,
                               Environment environment, Timing timing)
    : m_streams(streams), m_programPath(std::move(programPath)), m_endpoint(std::move(endpoint)),
      m_environment(std::move(environment)), m_timing(timing) {}

void OculantCommand::writeError(std::string_view message) const {
    // The message may carry the application's text or the user's arguments: one line, no controls.
    const std::string line = "oculant: " + inertText(message) + "\n";
    m_streams.err.write(line.data(), static_cast<std::streamsize>(line.size()));
    m_streams.err.flush();
}

void OculantCommand::print(std::string_view text) const {
    m_streams.out.write(text.data(), static_cast<std::streamsize>(text.size()));
    m_streams.out.flush();
}

int OculantCommand::main(const std::vector<std::string>& arguments) {
    try {
        // The crash-recovery watchdog prints nothing and ends with its own status.
        if (const auto launch = ClosedLidWatchdogCommand::parse(arguments))
            return ClosedLidWatchdogCommand::run(*launch, m_environment.simulatedRoot);
        if (AgentRenewerCommand::matches(arguments))
            return AgentRenewerCommand::run(arguments, m_endpoint);
        if (const auto tool = hookTool(arguments))
            return hookForm(arguments, *tool);

        CLIInput input;
        try {
            input = CLIInput::parse(arguments, Date::systemNow(), Calendar::of(m_environment.user),
                                    AgentPIDs::system());
        } catch (const std::exception& error) {
            writeError(error.what());
            return code(ExitStatus::failure);
        }
        return parsedCommandLine(input);
    } catch (const std::exception& error) {
        writeError(failureText(error));
        return code(ExitStatus::failure);
    }
}

int OculantCommand::parsedCommandLine(const CLIInput& input) const {
    if (input.help) {
        print(std::string(usageText()) + "\n");
        return code(ExitStatus::success);
    }
    if (input.packageCheck)
        return packageCheck();
    if (input.agent)
        return runAgent(*input.agent);
    if (!input.command.empty())
        return run(input);
    if (!input.request) {
        writeError(missingCommand);
        return code(ExitStatus::failure);
    }
    if (input.assertions)
        return assertionsReport(input);
    return sendRequest(input);
}

int OculantCommand::sendRequest(const CLIInput& input) const {
    const ControlRequest& request = *input.request;
    std::string reply;
    try {
        reply = exchange(request, m_endpoint);
    } catch (const AppConnectionUnavailable& unavailable) {
        if (!launchesApplication(request.action)) {
            if (request.action != ControlAction::status)
                throw;
            writeError(unavailable.what());
            // No application answers, but closed lid may have left sleep off.
            if (closedLidLeftSleepOff())
                writeError(sleepMayStillBeOff);
            return code(ExitStatus::failure);
        }
        launchApp(m_endpoint);
        reply = exchange(request, m_endpoint);
    } catch (const AppAnswerTimedOut& silent) {
        if (request.action != ControlAction::status)
            throw;
        return notAnswering(silent);
    } catch (const AppNotAnswering& silent) {
        if (request.action != ControlAction::status)
            throw;
        return notAnswering(silent);
    }
    // A request that starts or renews a hold is answered with the hold's id and the whole state
    // besides, which only --json prints: the state's holds are then left unbuilt. A reply
    // without an id after all is read whole.
    const bool idOnly = !input.json && answersWithHoldID(request.action);
    ControlResponse response = idOnly ? WireJSON::decodeWithoutSnapshot<ControlResponse>(reply)
                                      : ControlResponse::fromWire(reply);
    if (idOnly && response.ok && !response.id)
        response = ControlResponse::fromWire(reply);

    if (!response.ok)
        return refused(response, input.json);
    // A permission change cancelled at the administrator prompt is answered ok (nothing went
    // wrong), but nothing was done: the tool fails, with the answer's text, as for a refusal.
    if (changesLidPermission(request.action) && response.code == ControlReplyCode::cancelled)
        return refused(response, input.json);
    if (isPackagePreparation(request.action))
        finishPackagePreparation(response.appPID);
    if (input.json) {
        print(WireJSON::encode(response) + "\n");
    } else {
        // Expiries print from the state directory's format cache, without ICU, when it answers.
        const DateFormatCache formats(DateFormatCache::file(m_endpoint.stateDirectory));
        print(ResponseText::accepted(response, request.action, Calendar::of(m_environment.user), &formats));
    }
    return code(ExitStatus::success);
}

int OculantCommand::notAnswering(const std::exception& silent) const {
    writeError(silent.what());
    // An application that took the connection but stays silent (stopped by a signal, or its
    // main thread hung) may hold a closed-lid session: sleep stays off until it answers again
    // or its watchdog sees it stop beating.
    if (closedLidSleepOff(false))
        writeError(sleepMayStillBeOffWhileSilent);
    return code(ExitStatus::failure);
}

bool OculantCommand::closedLidLeftSleepOff() const { return closedLidSleepOff(true); }

bool OculantCommand::closedLidSleepOff(bool ownerGone) const {
    const ClosedLidMarkerStore store = ClosedLidMarkerStore::inDirectory(m_endpoint.stateDirectory);
    // A session: its marker, or a beat of Oculant's beside a marker that is gone or damaged.
    // One whose owner has gone without ending it: the owner's start time no longer matches.
    const auto marker = store.read();
    const bool session =
        marker ? !ownerGone || ProcessStartTime::micros(marker->pid) != marker->processStartMicros : store.hasBeat();
    if (!session)
        return false;
    try {
        return !SystemClosedLidPowerReader::readback(m_environment.simulatedRoot)().confirmedDisabled();
    } catch (const std::exception&) {
        return true; // the setting cannot be read: it may be off
    }
}

int OculantCommand::refused(const ControlResponse& response, bool json) const {
    if (json)
        print(WireJSON::encode(response) + "\n");
    else
        writeError(response.message.value_or(rejected));
    return code(response.code == automationPausedCode ? ExitStatus::automationPaused : ExitStatus::failure);
}

int OculantCommand::assertionsReport(const CLIInput& input) const {
    std::optional<std::int32_t> appPID;
    try {
        appPID = ask(*input.request, m_endpoint).appPID;
    } catch (const std::exception&) {
        appPID = std::nullopt; // no application: the report marks nothing as ours
    }
    const SystemPowerAssertionSource source(runtimeDirectory(m_environment.simulatedRoot, m_environment.user),
                                            m_environment.buses);
    const auto report = AssertionInspector::report(appPID, source);
    if (input.json) {
        print(report.jsonData() + "\n");
        return code(ExitStatus::success);
    }
    // Process and assertion names come from other programs: shown as terminal-safe text.
    auto shown = report;
    for (auto& entry : shown.assertions) {
        if (entry.processName)
            entry.processName = inertText(*entry.processName);
        entry.type = inertText(entry.type);
        if (entry.name)
            entry.name = inertText(*entry.name);
    }
    print(shown.text() + "\n");
    return code(ExitStatus::success);
}

double OculantCommand::answerTimeout(const ControlRequest& request) const {
    if (const auto& wait = m_environment.answerWait)
        return std::chrono::duration<double>(*wait).count();
    return LocalSocketClient::receiveTimeout(request);
}

ControlResponse OculantCommand::ask(const ControlRequest& request, const SocketEndpoint& endpoint) const {
    return LocalSocketClient::send(request, endpoint, answerTimeout(request), m_timing.sendTimeout);
}

std::string OculantCommand::exchange(const ControlRequest& request, const SocketEndpoint& endpoint) const {
    return LocalSocketClient::exchange(request, endpoint, answerTimeout(request), m_timing.sendTimeout);
}

} // namespace oculant
