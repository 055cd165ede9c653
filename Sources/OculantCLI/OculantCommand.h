#pragma once

#include "OculantControl/Agents/AgentCommand.h"
#include "OculantControl/Agents/AgentHookInput.h"
#include "OculantControl/CommandLine/CLIInput.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/SocketEndpoint.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"
#include "OculantPlatform/PowerManagement/BusAddresses.h"
#include "OculantPlatform/Processes/Spawn.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// The `oculant` tool: decides what one invocation does, talks to the application over its
// control socket (starting it when a request needs it), prints the answer and chooses the exit
// status. Keeps nothing between invocations.
class OculantCommand {
  public:
    struct Streams {
        std::istream& in;
        std::ostream& out; // results only
        std::ostream& err; // every error, as "oculant: " and one sentence
        int inDescriptor = -1; // the descriptor behind `in`, if any: a hook reads it with a deadline
    };

    // The tool's rhythms; tests shorten them.
    struct Timing {
        int launchPolls = 30;     // status polls after starting the application
        double launchWait = 0.1;  // seconds after each failed poll
        int exitedPolls = 3;      // status polls left once the started copy has exited
        double runPeriod = 1;     // seconds between two renewals of `oculant run`
        double sendTimeout = LocalSocketClient::sendSeconds; // seconds a connection may wait to be taken
        double quitWait = 10;     // seconds a prepared application has to quit, on the continuous clock
        std::chrono::milliseconds hookInputWait = AgentHookInput::readDeadline; // for a hook's whole input
        // How long after its start a hook that begins or renews still asks again when the
        // application was too busy for it, and the pause before it does. Such hooks are
        // installed with 10 seconds: what is left covers a start slowed by a loaded machine, and
        // the run's renewer asks for a lease the hook could not get answered.
        std::chrono::milliseconds hookRetryWindow{6000};
        std::chrono::milliseconds hookRetryPause{100};
    };

    // What the tool's entry read from the process environment besides the state directory;
    // nothing below it reads those variables.
    struct Environment {
        SimulatedRoot simulatedRoot;        // OCULANT_SIM_ROOT
        BusAddresses buses;                 // where `oculant run` takes the system's power locks
        // The user's folders, time zone, locale and PATH: the calendar of clock times, the
        // runtime directory's assertion table, the search for `oculant run`'s command.
        UserEnvironment user;
        std::optional<std::string> appPath; // OCULANT_APP_PATH
        // OCULANT_ANSWER_MS: how long to wait for the application's answer to any request, in
        // place of each request's own time-out (`LocalSocketClient::receiveTimeout`); tests
        // shorten it. The requests of `oculant run` and of a run's renewer keep their own.
        std::optional<std::chrono::milliseconds> answerWait;
        // When this process started, on the steady clock: a hook's time runs from it, so that a
        // start slowed by a loaded machine counts. Absent: from when the hook begins its work.
        std::optional<std::chrono::steady_clock::time_point> started;
    };

    // `programPath` is argument 0, used to find the tool when /proc/self/exe cannot be read.
    // `endpoint` names the state directory this invocation works in: the tool's entry resolves
    // it once from the environment, and everything below uses this one; so with `environment`.
    OculantCommand(Streams streams, std::string programPath, SocketEndpoint endpoint,
                   Environment environment);
    OculantCommand(Streams streams, std::string programPath, SocketEndpoint endpoint, Environment environment,
                   Timing timing);

    const SocketEndpoint& endpoint() const { return m_endpoint; }
    const Environment& environment() const { return m_environment; }

    // One invocation: the arguments without the program path in, the exit status out.
    int main(const std::vector<std::string>& arguments);

    // "oculant: ", the message and a line break on standard error, in one write. The message
    // shows through inertText, so it stays one line.
    void writeError(std::string_view message) const;

    // Starts the application for the endpoint's state directory and returns once its control
    // socket answers. Throws InputError ("Start Oculant before using this command.", "Oculant
    // launched but its control connection isn't ready.", "Couldn't start Oculant at <path>:
    // <reason>." when it cannot be started or the copy it started exits while nothing runs, the
    // reason then being how it ended and the first error line it wrote); AppNotAnswering when the copy it started exits and
    // nothing answers while another copy holds the state directory without serving its socket,
    // or when a listener does not take the connection.
    void launchApp(const SocketEndpoint& endpoint) const;

    // `oculant run`: keeps awake while the command runs and returns its exit status.
    int run(const CLIInput& input) const;

    // The agent commands: begin, renew or end a run's lease hold and show the answer (nothing
    // for a command from a hook). Starts the application once for a begin, or for a renew typed
    // by a user, when none answers. Returns 0, 4 when automation is paused, else 1; throws the
    // lease logic's and the transport's errors.
    int runAgent(const AgentCommand& command) const;
    // The same for a hook begun at `started`: each request waits only as long as fits in what is
    // left of the hook's retry window, and one turned away because the application was too busy
    // for it (nothing was carried out) is asked again until the window ends.
    int runAgent(const AgentCommand& command, std::chrono::steady_clock::time_point started) const;
    // Starts the detached renewer of a run; by default this tool's own executable. Tests put
    // their own in place.
    using RenewerSpawner = std::function<std::int32_t(const AgentCommand& command, std::int32_t pid)>;
    void setRenewerSpawner(RenewerSpawner spawner) { m_renewerSpawner = std::move(spawner); }
    // Starts the application's `executable` on its own with exactly `environment`; by default
    // `startDetached`. Tests put their own in place to see every start the tool asks for.
    using ApplicationStarter = std::function<Spawn::Child(const std::filesystem::path& executable,
                                                          std::vector<std::string> environment)>;
    void setApplicationStarter(ApplicationStarter starter) { m_applicationStarter = std::move(starter); }
    // A new session, no blocked signals, default signal handling, standard input and output on
    // /dev/null, standard error on a pipe (the child's `error`, which the tool reads while it
    // waits for the copy to answer) and no other descriptors. Throws InputError ("Couldn't start
    // Oculant at <path>: <reason>.").
    static Spawn::Child startDetached(const std::filesystem::path& executable,
                                      std::vector<std::string> environment);
    // Called by `oculant run` each time a period has passed and been dealt with: the renewal,
    // or nothing once keeping awake has ended. Tests count the periods with it.
    using PeriodWatcher = std::function<void()>;
    void setRunPeriodWatcher(PeriodWatcher watcher) { m_runPeriodWatcher = std::move(watcher); }

    // The end of package preparation: the prepared application, named by the pid of its answer,
    // is asked to quit (SIGTERM) and waited for. Returns once it is gone; throws InputError when
    // there is no pid, the pid names another program, the request fails, or it still runs
    // after `Timing::quitWait`.
    void finishPackagePreparation(std::optional<std::int32_t> pid) const;

    // How long the tool waits for the answer to `request`, in seconds: `Environment::answerWait`
    // when given, else the request's own time-out.
    double answerTimeout(const ControlRequest& request) const;

    // The largest hook input an agent's hook may send.
    static constexpr std::size_t hookInputLimit = AgentHookInput::limit;

    // A hook's input from a stream without a descriptor: read to its end, or up to one byte over
    // the limit, which is enough to refuse it; nothing more is read then.
    static std::string readHookInput(std::istream& in);

    // This tool's executable with symbolic links resolved: /proc/self/exe, else argument 0.
    std::filesystem::path ownExecutable() const;

    // The application to start: OCULANT_APP_PATH when set (a bundle directory stands for its
    // Contents/MacOS/OculantApp), else the application beside the tool when the tool lies in
    // an ".app" bundle's Contents/MacOS. Nothing when neither applies.
    static std::optional<std::filesystem::path> applicationExecutable(const char* appPathVariable,
                                                                      const std::filesystem::path& ownExecutable);
    // The ".app" bundle whose Contents/MacOS holds the tool, or nothing.
    static std::optional<std::filesystem::path> enclosingApplication(const std::filesystem::path& ownExecutable);

  private:
    int hookForm(const std::vector<std::string>& arguments, AgentHookTool tool) const;
    int parsedCommandLine(const CLIInput& input) const;
    int sendRequest(const CLIInput& input) const;
    int assertionsReport(const CLIInput& input) const;
    int packageCheck() const;
    void print(std::string_view text) const;
    // A refusal: the reply as one JSON line, or its message on standard error; 4 when automation
    // is paused, else 1.
    int refused(const ControlResponse& response, bool json) const;
    // A closed-lid session was left by an application that has gone without ending it, and
    // sleep may still be off (it does not read on).
    bool closedLidLeftSleepOff() const;
    // A closed-lid session stands (its owner gone, when `ownerGone`), and sleep may still be off.
    bool closedLidSleepOff(bool ownerGone) const;
    // A `status` that an application took but did not answer: its failure, and that sleep may
    // still be off while a closed-lid session stands.
    int notAnswering(const std::exception& silent) const;
    // One request over the socket, with this tool's send time-out.
    ControlResponse ask(const ControlRequest& request, const SocketEndpoint& endpoint) const;
    // The same for a hook begun at `started`, asked again until its retry window ends while the
    // application is too busy for it, or (for a request that cannot be carried out twice) does
    // not answer it in time; then the last failure is thrown.
    ControlResponse askFromHook(const ControlRequest& request, std::chrono::steady_clock::time_point started) const;
    // The same exchange, the reply line undecoded.
    std::string exchange(const ControlRequest& request, const SocketEndpoint& endpoint) const;

    Streams m_streams;
    std::string m_programPath;
    SocketEndpoint m_endpoint;
    Environment m_environment;
    Timing m_timing;
    RenewerSpawner m_renewerSpawner;
    ApplicationStarter m_applicationStarter = startDetached;
    PeriodWatcher m_runPeriodWatcher;
};

} // namespace oculant
