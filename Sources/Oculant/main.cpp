// OculantApp: the application process.
#include "OculantControl/Socket/ActivationChannel.h"
#include "OculantControl/Socket/RunningCopy.h"
#include "OculantControl/Socket/SocketText.h"
#include "OculantControl/Socket/SocketEndpoint.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantModel/Shell/LaunchOptions.h"
#include "OculantModel/Shell/URLHandlerEntry.h"
#include "OculantPlatform/Foundation/Decimal.h"
#include "OculantPlatform/Foundation/Log.h"
#include "OculantPlatform/Foundation/UserDataFolder.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"
#include "OculantPlatform/Processes/ProcessStartTime.h"
#include "OculantPlatform/Simulation/RuntimeDirectory.h"
#include "OculantUI/ApplicationDelegate.h"
#include "OculantUI/Platform/QuitSignals.h"
#include "OculantUI/Shell/AlertPresenter.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <csignal>
#include <memory>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* usage =
    "Usage: OculantApp [--settings] [LINK...]\n"
    "       OculantApp --install-desktop-entry\n"
    "       OculantApp --help\n"
    "\n"
    "Starts Oculant, or hands the oculant: links and the settings request to the copy that\n"
    "already runs for this state directory.\n"
    "\n"
    "  --settings               open the settings window\n"
    "  --install-desktop-entry  make Oculant the handler of oculant: links, then exit\n"
    "  -h, --help               show this text, then exit\n"
    "  --                       end of options: every argument after it is a link\n";

// What Qt is given of the arguments: the program's name and each argument it cannot take for an
// option of its own. Every argument before "--" is one of the application's own or a link by
// now; a link after it that begins with "-" is left out, so that Qt never takes it. The rest
// stays (any launch argument turns updates off for the run, see UpdateLaunchPolicy).
std::vector<char*> platformArguments(int argc, char** argv) {
    std::vector<char*> given{argv[0]};
    bool optionsEnded = false;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (optionsEnded && argument.starts_with('-'))
            continue;
        optionsEnded = optionsEnded || argument == oculant::LaunchOptions::endOfOptions;
        given.push_back(argv[index]);
    }
    given.push_back(nullptr);
    return given;
}

// Whether a copy of the application serves the control socket of `stateDirectory`.
bool copyServes(const std::filesystem::path& stateDirectory) {
    try {
        const auto roots = oculant::SocketRoots::of(oculant::UserEnvironment::from(std::getenv));
        return oculant::RunningCopy::servesAt(oculant::SocketEndpoint(stateDirectory, roots));
    } catch (const std::exception&) {
        return false; // no socket can be made there: the server's start says why
    }
}

// This program's own file, read once at start: a later upgrade in place leaves the path naming
// the new program, where /proc/self/exe would then name a deleted file. Empty when unknown.
std::filesystem::path ownProgram() {
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/exe", ignored);
}

// One variable of the process environment, which only this entry reads; null when unset.
const char* processVariable(const char* name) {
    return std::getenv(name);
}

// Hands the links, in order, then "--settings" to the copy that already serves this state
// directory; true once it took every one. A link that cannot be handed over is left out, and
// `refusal` tells why (the first such link's reason).
bool handToRunningCopy(const std::vector<std::string>& links, bool settings, std::optional<std::string>& refusal) {
    std::vector<std::string> requests;
    for (const auto& link : links) {
        if (auto reason = oculant::ActivationChannel::linkRefusal(link)) {
            if (!refusal)
                refusal = std::move(reason);
            continue;
        }
        requests.push_back(oculant::ActivationChannel::openURLRequest(link));
    }
    if (settings)
        requests.emplace_back(oculant::ActivationChannel::showSettings);
    try {
        const auto endpoint = oculant::SocketEndpoint::current(processVariable);
        for (const auto& request : requests)
            if (!oculant::ActivationChannel::send(endpoint, request))
                return false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// What a second launch handed to the running copy, as the subject of a sentence: "the link",
// "2 links and the settings request".
std::string handedOverText(std::size_t links, bool settings) {
    std::string text;
    if (links == 1)
        text = "the link";
    else if (links > 1)
        text = std::to_string(links) + " links";
    if (settings)
        text += text.empty() ? "the settings request" : " and the settings request";
    return text;
}

// Writes the desktop entry that makes this application the handler of "oculant:" links.
int installDesktopEntry(const std::filesystem::path& program) {
    const auto entry = oculant::URLHandlerEntry::defaultPath(oculant::UserEnvironment::from(processVariable));
    try {
        if (program.empty() || !entry)
            throw std::runtime_error("The application's own path or the user's data folder couldn't be found.");
        oculant::URLHandlerEntry::install(*entry, program);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Oculant couldn't install its desktop entry: %s\n", error.what());
        return 1;
    }
    std::printf("%s\n", entry->c_str());
    return 0;
}

bool hasDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path program = ownProgram();
    // The options are read before anything starts, the display included: a refusal and help
    // need none, and the desktop entry is written without starting anything.
    const auto options = oculant::LaunchOptions::parse(std::vector<std::string>(argv + 1, argv + argc));
    switch (options.action) {
    case oculant::LaunchOptions::Action::refuse:
        std::fprintf(stderr, "OculantApp: unknown option %s\n%s", options.unknownOption.c_str(), usage);
        return 2;
    case oculant::LaunchOptions::Action::help:
        std::fputs(usage, stdout);
        return 0;
    case oculant::LaunchOptions::Action::installDesktopEntry:
        return installDesktopEntry(program);
    case oculant::LaunchOptions::Action::start:
        break;
    }

    // A peer that hangs up must not kill the application, nor must a write past the file-size
    // limit: both fail as ordinary errors (EPIPE, EFBIG) instead. Programs the application
    // starts get default signal handling back.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // TERM, INT, HUP and every other signal that would end the process unasked are quit
    // requests (see QuitSignals.h).
    const int quitSignals = oculant::QuitSignals::block();

    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // Qt's X11 backing store waits for the X server to read each frame's shared-memory image
    // (a round trip per frame), which the tray's motion frames pay continually. Without shared
    // memory a frame costs one write and no reply; the settings window's pixels then go over the
    // X socket, which a window of its size can afford. A value the user set is kept.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");

    std::vector<char*> qtArguments = platformArguments(argc, argv);
    int qtArgumentCount = static_cast<int>(qtArguments.size()) - 1;
    QApplication app(qtArgumentCount, qtArguments.data());
    QApplication::setApplicationName("Oculant");
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments << QString::fromLocal8Bit(argv[index]);
    // The application's variables are read from the environment here only, once; everything
    // below is given the values (the state directory through the endpoint, at start).
    oculant::Log::setThreshold(oculant::Log::thresholdFrom(std::getenv("OCULANT_LOG")));
    // Intervals given to the application in whole milliseconds, mostly by tests.
    const auto milliseconds = [](const char* name) {
        return oculant::Decimal::positiveMilliseconds(std::getenv(name));
    };
    oculant::ApplicationEnvironment environment;
    environment.user = oculant::UserEnvironment::from(processVariable);
    environment.stateDirectory = oculant::currentStateDirectory(processVariable);
    environment.simulatedRoot = oculant::simulatedMacRoot(std::getenv("OCULANT_SIM_ROOT"));
    environment.buses = oculant::BusAddresses::current(environment.simulatedRoot, processVariable);
    environment.triggerPoll = milliseconds("OCULANT_TRIGGER_POLL_MS");
    environment.saveRetry = milliseconds("OCULANT_SAVE_RETRY_MS");
    environment.watchdogMarkerPoll = milliseconds("OCULANT_WATCHDOG_POLL_MS");
    environment.watchdogHeartbeatTimeout = milliseconds("OCULANT_WATCHDOG_STALL_MS");
    environment.closedLidTick = milliseconds("OCULANT_CLOSED_LID_TICK_MS");
    environment.closedLidLockWait = milliseconds("OCULANT_CLOSED_LID_LOCK_MS");
    environment.helperJobCheck = milliseconds("OCULANT_HELPER_CHECK_MS");
    environment.homeDirectory = oculant::homeDirectory(environment.user).value_or(std::filesystem::path());
    environment.program = program;
    environment.calendar = [user = environment.user] { return oculant::Calendar::of(user); };
    oculant::ProcessStartTime::recordBootTimeIn(
        oculant::runtimeDirectory(environment.simulatedRoot, environment.user));
    const std::filesystem::path stateDirectory = environment.stateDirectory;
    oculant::ApplicationDelegate delegate(std::move(environment));
    delegate.onQuit = [&delegate] {
        delegate.terminate();
        QApplication::quit();
    };
    // A quit signal goes through the quit decision once the application runs; before that (an
    // alert about a failed start is open) it ends the process.
    std::unique_ptr<QSocketNotifier> notifier;
    if (quitSignals >= 0) {
        notifier = std::make_unique<QSocketNotifier>(quitSignals, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &app, [&] {
            oculant::QuitSignals::drain(quitSignals);
            if (delegate.started())
                delegate.requestQuit();
            else
                QApplication::exit(1);
        });
    }

    // A copy that serves this state directory's control socket runs, whatever became of its
    // files: it is asked first, before this one builds anything.
    const std::optional<std::string> failure = copyServes(stateDirectory)
                                                   ? std::optional<std::string>(oculant::SocketText::alreadyRunning)
                                                   : delegate.start(arguments);
    if (failure) {
        // Opening links or the settings in the copy that runs is what a second launch with them asks.
        const auto& links = options.links;
        const bool settings = options.settings;
        std::optional<std::string> refusal;
        const bool handedOver = (settings || !links.empty()) && handToRunningCopy(links, settings, refusal);
        const oculant::Log log("App");
        if (handedOver && !refusal) {
            log.info("Oculant already runs for this state directory: handed it {}.",
                     handedOverText(links.size(), settings));
            return 0;
        }
        // A link the running copy cannot be given is what went wrong, not the start.
        const std::string title = refusal ? "Oculant refused the link" : "Oculant couldn't start";
        const std::string text = refusal ? *refusal : *failure;
        if (refusal)
            log.error("Link refused: {}", *refusal);
        else
            log.error("Startup failed: {}", *failure);
        if (!hasDisplay()) {
            std::fprintf(stderr, refusal ? "%s. %s\n" : "%s: %s\n", title.c_str(), text.c_str());
            return 1;
        }
        oculant::AlertPresenter alerts;
        alerts.present({title, text, {}}, [](int) { QApplication::exit(1); });
        return QApplication::exec();
    }

    const int status = QApplication::exec();
    delegate.terminate();
    return status;
}
