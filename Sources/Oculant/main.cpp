// OculantApp: the application process.
#include "OculantControl/Links/URLInput.h"
#include "OculantControl/Socket/ActivationChannel.h"
#include "OculantControl/Socket/RunningCopy.h"
#include "OculantControl/Socket/SocketEndpoint.h"
#include "OculantControl/Socket/SocketText.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantModel/Shell/LaunchHandOver.h"
#include "OculantModel/Shell/LaunchOptions.h"
#include "OculantModel/Shell/URLHandlerEntry.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/Decimal.h"
#include "OculantPlatform/Foundation/Log.h"
#include "OculantPlatform/Foundation/UserDataFolder.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"
#include "OculantPlatform/Processes/ProcessStartTime.h"
#include "OculantPlatform/Simulation/RuntimeDirectory.h"
#include "OculantUI/ApplicationDelegate.h"
#include "OculantUI/Platform/QuitSignals.h"
#include "OculantUI/Platform/X11Display.h"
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

// Why the display Qt is about to open cannot be opened, when Qt would open none but the X
// server's and that server does not take a client: Qt would end the process in an abort. A list
// of platforms with another after the X server's falls back to it, and a desktop that may be
// Wayland's is left to Qt.
std::optional<std::string> unopenedDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string_view platforms = platform && *platform ? platform : "";
    if (platforms.empty()) {
        const char* session = std::getenv("XDG_SESSION_TYPE");
        if (std::getenv("WAYLAND_DISPLAY") || (session && std::string_view(session) == "wayland"))
            return std::nullopt;
    } else if (platforms.substr(0, platforms.find_first_of(":;")) != "xcb" ||
               platforms.find(';') != std::string_view::npos) {
        return std::nullopt;
    }
    if (oculant::x11DisplayOpens(nullptr))
        return std::nullopt;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return std::string("No display is set (DISPLAY is empty), so no window can be shown.");
    return "The display \"" + std::string(display) + "\" can't be opened, so no window can be shown.";
}

// Hands the links and the settings request to the copy that runs for this state directory, each
// link read first as that copy will read it.
oculant::LaunchHandOver::Report handToRunningCopy(const oculant::LaunchOptions& options,
                                                  const oculant::UserEnvironment& user) {
    const auto endpoint = oculant::SocketEndpoint::current(processVariable);
    const oculant::Calendar calendar = oculant::Calendar::of(user);
    return oculant::LaunchHandOver::handOver(
        options.links, options.settings,
        [&](const std::string& link) {
            oculant::URLInput::parse(link, oculant::SystemClock::shared().now(), calendar);
        },
        [&](const std::string& line) { return oculant::ActivationChannel::send(endpoint, line); });
}

// Says `line` on standard error and, when a display answers, shows `title` and `text` in an
// alert; returns the exit status once it is dismissed. The display is opened here only when the
// application did not open it to run, and then so that one that does not answer leaves the line
// on standard error alone rather than ending the process.
int reportFailure(const std::string& title, const std::string& text, const std::string& line, int argc, char** argv) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::vector<char*> qtArguments = platformArguments(argc, argv);
    int qtArgumentCount = static_cast<int>(qtArguments.size()) - 1;
    std::unique_ptr<QApplication> opened;
    if (!QCoreApplication::instance()) {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        std::string platforms = platform ? platform : std::getenv("DISPLAY") ? "xcb" : "";
        if (platforms.empty() && std::getenv("WAYLAND_DISPLAY"))
            platforms = "wayland";
        // Offscreen or with no display named, no alert can be seen.
        if (platforms.empty() || platforms == "offscreen" || platforms == "minimal")
            return 1;
        setenv("QT_QPA_PLATFORM", (platforms + ";offscreen").c_str(), 1);
        opened = std::make_unique<QApplication>(qtArgumentCount, qtArguments.data());
        QApplication::setApplicationName("Oculant");
    }
    if (!hasDisplay())
        return 1;
    oculant::AlertPresenter alerts;
    alerts.present({title, text, {}}, [](int) { QApplication::exit(1); });
    return QApplication::exec();
}

// A launch that does not start (`failure` says why): when another copy runs for the state
// directory, the links and the settings request are handed to that copy and the launch ends;
// without either, or when they cannot all be handed over, it says why.
int handOverOrFail(const oculant::LaunchOptions& options, const oculant::UserEnvironment& user,
                   const std::string& failure, int argc, char** argv) {
    const oculant::Log log("App");
    const bool anotherCopy = failure == oculant::SocketText::alreadyRunning;
    if (!anotherCopy || (!options.settings && options.links.empty())) {
        log.error("Startup failed: {}", failure);
        return reportFailure("Oculant couldn't start", failure, "Oculant couldn't start: " + failure, argc, argv);
    }
    const auto report = handToRunningCopy(options, user);
    if (!report.handed.empty())
        log.info("Oculant already runs for this state directory: handed it {}.", report.handed);
    if (!report.problem())
        return 0;
    log.error("{}", report.line());
    return reportFailure(report.title, report.text, report.line(), argc, argv);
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
    // The application's variables are read from the environment here only, once; everything
    // below is given the values (the state directory through the endpoint, at start).
    oculant::Log::setThreshold(oculant::Log::thresholdFrom(std::getenv("OCULANT_LOG")));
    const oculant::UserEnvironment user = oculant::UserEnvironment::from(processVariable);
    const std::filesystem::path stateDirectory = oculant::currentStateDirectory(processVariable);

    // A copy that serves this state directory's control socket runs, whatever became of its
    // files: it is asked first, before the display is opened, so that a link or the settings
    // request meant for it reaches it even where no display answers.
    if (copyServes(stateDirectory))
        return handOverOrFail(options, user, oculant::SocketText::alreadyRunning, argc, argv);

    // TERM, INT, HUP and every other signal that would end the process unasked are quit
    // requests (see QuitSignals.h); blocked before Qt starts threads, which inherit the mask.
    const int quitSignals = oculant::QuitSignals::block();

    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // Qt's X11 backing store waits for the X server to read each frame's shared-memory image
    // (a round trip per frame), which the tray's motion frames pay continually. Without shared
    // memory a frame costs one write and no reply; the settings window's pixels then go over the
    // X socket, which a window of its size can afford. A value the user set is kept.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");

    // A display that does not answer is said in words: Qt would abort on it.
    if (const auto unopened = unopenedDisplay()) {
        oculant::Log("App").error("Startup failed: {}", *unopened);
        std::fprintf(stderr, "Oculant couldn't start: %s\n", unopened->c_str());
        return 1;
    }

    std::vector<char*> qtArguments = platformArguments(argc, argv);
    int qtArgumentCount = static_cast<int>(qtArguments.size()) - 1;
    QApplication app(qtArgumentCount, qtArguments.data());
    QApplication::setApplicationName("Oculant");
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments << QString::fromLocal8Bit(argv[index]);
    // Intervals given to the application in whole milliseconds, mostly by tests.
    const auto milliseconds = [](const char* name) {
        return oculant::Decimal::positiveMilliseconds(std::getenv(name));
    };
    oculant::ApplicationEnvironment environment;
    environment.user = user;
    environment.stateDirectory = stateDirectory;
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

    // A copy that holds the state directory without serving its control socket (it may be
    // starting, or the socket may be gone) is handed the links and the settings request as well.
    if (const std::optional<std::string> failure = delegate.start(arguments))
        return handOverOrFail(options, user, *failure, argc, argv);

    const int status = QApplication::exec();
    delegate.terminate();
    return status;
}
