#include "OculantCLI/OculantCommand.h"

#include "OculantCLI/ExitStatus.h"
#include "OculantControl/Agents/AgentHookInput.h"
#include "OculantControl/Agents/AgentLifecycle.h"
#include "OculantControl/Agents/AgentRenewerSpawner.h"
#include "OculantControl/Protocol/AppConnectionUnavailable.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantControl/Socket/AppNotAnswering.h"
#include "OculantPlatform/Foundation/Decimal.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <istream>
#include <random>
#include <thread>
#include <unistd.h>

namespace oculant {

namespace {

constexpr const char* done = "Done.";

// Whether a command may start the application when none answers: never to end a hold, and a
// hook only to begin one (its renewals follow activity the application already knows).
bool mayStartApplication(const AgentCommand& command) {
    return command.verb == AgentCommand::Verb::begin ||
           (command.verb == AgentCommand::Verb::renew && !command.decidedByHook);
}

// Whether asking again can never carry a request out twice: a renewal, or a lease under the id
// its run keeps for it.
bool safeToAskAgain(const ControlRequest& request) {
    return request.action == ControlAction::renew || (request.action == ControlAction::lease && request.id);
}

// The least time left in a hook's retry window worth asking again in.
constexpr auto minimumRetry = std::chrono::milliseconds(300);

} // namespace

int OculantCommand::runAgent(const AgentCommand& command) const {
    return runAgent(command, std::chrono::steady_clock::time_point::min());
}

ControlResponse OculantCommand::askFromHook(const ControlRequest& request,
                                            std::chrono::steady_clock::time_point started) const {
    using namespace std::chrono;
    const auto windowEnds = started + m_timing.hookRetryWindow;
    // Spreads the retries of a burst of hooks over the pause and its double.
    std::minstd_rand spread(static_cast<unsigned>(::getpid()) ^
                            static_cast<unsigned>(steady_clock::now().time_since_epoch().count()));
    while (true) {
        // Each request waits at most a third of what is left of the window for each of the
        // queue, the answer and a late answer, so that the hook ends within its time.
        const double left = std::max(duration<double>(windowEnds - steady_clock::now()).count(),
                                     duration<double>(minimumRetry).count());
        const double receive = std::min(answerTimeout(request), left / 3);
        const double send = std::min(m_timing.sendTimeout, left / 3);
        // Turned away, or not read in time, nothing was carried out; a request that may have been
        // is asked again only when asking again cannot carry it out a second time.
        std::exception_ptr failure;
        try {
            ControlResponse reply = LocalSocketClient::send(request, m_endpoint, receive, send);
            if (!AgentLifecycle::turnedAway(reply))
                return reply;
            failure = std::make_exception_ptr(AppBusy());
        } catch (const AppBusy&) {
            failure = std::current_exception();
        } catch (const AppAnswerTimedOut&) {
            failure = std::current_exception();
        } catch (const AppAnswerUnknown&) {
            if (!safeToAskAgain(request))
                throw;
            failure = std::current_exception();
        } catch (const AppClosedBeforeAnswer&) {
            if (!safeToAskAgain(request))
                throw;
            failure = std::current_exception();
        }
        const auto pause = m_timing.hookRetryPause +
                           m_timing.hookRetryPause * std::uniform_real_distribution<double>(0, 1)(spread);
        if (steady_clock::now() + pause + minimumRetry >= windowEnds)
            std::rethrow_exception(failure);
        std::this_thread::sleep_for(pause);
    }
}

int OculantCommand::runAgent(const AgentCommand& command, std::chrono::steady_clock::time_point started) const {
    const bool fromHook = started != std::chrono::steady_clock::time_point::min();
    RenewerSpawner spawner = m_renewerSpawner;
    if (!spawner)
        spawner = [executable = ownExecutable()](const AgentCommand& run, std::int32_t pid) {
            return AgentRenewerSpawner::spawn(executable, run.agent, run.run, pid);
        };
    const auto send = [&](const ControlRequest& request) {
        return fromHook ? askFromHook(request, started) : ask(request, m_endpoint);
    };
    bool launched = false; // the application is started at most once per invocation
    auto transport = [&](const ControlRequest& request) {
        try {
            return send(request);
        } catch (const AppConnectionUnavailable&) {
            if (launched || !mayStartApplication(command))
                throw;
            launched = true;
            launchApp(m_endpoint);
            return send(request);
        }
    };
    // A hook gives up a run lock that another command of its run holds past its own window: that
    // command, or the renewer, carries the run on.
    std::optional<std::chrono::steady_clock::time_point> lockGivenUpAt;
    if (fromHook)
        lockGivenUpAt = started + m_timing.hookRetryWindow;
    const AgentLifecycle lifecycle(m_endpoint.stateDirectory, AgentPIDs::system(), spawner, transport, lockGivenUpAt);
    const ControlResponse reply = lifecycle.run(command, Date::systemNow());

    if (command.decidedByHook)
        return code(ExitStatus::success);
    if (!reply.ok)
        return refused(reply, command.json);
    if (command.json)
        print(WireJSON::encode(reply) + "\n");
    else
        print((reply.id ? reply.id->string() : reply.message.value_or(done)) + "\n");
    return code(ExitStatus::success);
}

std::string OculantCommand::readHookInput(std::istream& in) {
    std::string data(hookInputLimit + 1, '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    return data;
}

// A coding agent's hook: never prints and always ends with 0, so that the agent never fails
// because of the tool.
int OculantCommand::hookForm(const std::vector<std::string>& arguments, AgentHookTool tool) const {
    if (arguments.size() != 4 || arguments[2] != "--pid")
        return code(ExitStatus::success);
    // The hook's time runs from its process's start, when known.
    const auto now = std::chrono::steady_clock::now();
    const auto started = std::clamp(m_environment.started.value_or(now), now - m_timing.hookRetryWindow, now);
    // An input that never ends (a writer that keeps writing or never closes) is given up at the
    // limit or the deadline: the hook then does nothing.
    const int descriptor = m_streams.inDescriptor;
    const std::optional<std::string> input = descriptor >= 0
                                                 ? AgentHookInput::read(descriptor, m_timing.hookInputWait)
                                                 : readHookInput(m_streams.in);
    const auto pid = Decimal::parse<std::int32_t>(arguments[3], Decimal::Sign::plusOrMinus);
    if (!input || !pid)
        return code(ExitStatus::success);
    try {
        const AgentCommand command = AgentHookInput::command(*input, *pid, tool);
        // The agent must be a running process of this user before anything is begun or renewed
        // for it; an end needs no live process.
        if (command.verb != AgentCommand::Verb::end)
            AgentCommand::validate(arguments[3], AgentPIDs::system());
        // A begin or renewal turned away as too busy asks again; an end does not, some agent
        // tools giving its hook no more than 3 seconds in all.
        if (command.verb == AgentCommand::Verb::end)
            runAgent(command);
        else
            runAgent(command, started);
    } catch (...) {
        // Unusable input, a refused pid, an unreachable application: the agent is not told.
    }
    return code(ExitStatus::success);
}

} // namespace oculant
