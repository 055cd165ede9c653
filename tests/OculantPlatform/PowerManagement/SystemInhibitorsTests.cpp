/*
 * Tests how bus addresses are chosen, that only local sockets are opened, how lock reasons are
 * cleaned, and how SystemInhibitors drives its backends. Buses starts private system and session
 * buses, each with an inhibit service set up through option lists. retain and release return
 * before the bus work is done, as the worker comment below shows, so each test calls
 * waitUntilSettled before it reads the services' event logs or statuses(). The last test lists
 * logind's existing inhibitors from the same kind of service.
 */
#include "OculantPlatform/PowerManagement/BusAddresses.h"
#include "OculantPlatform/PowerManagement/BusConnection.h"
#include "OculantPlatform/PowerManagement/LogindInhibitors.h"
#include "OculantPlatform/PowerManagement/SystemInhibitors.h"
#include "support/PrivateBus.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;
using namespace std::chrono_literals;

namespace {

// Upper bound passed to waitUntilSettled and similar waits; a passing run returns long before it.
constexpr auto settle = 10s; // generous: a bounded call never comes near it

// "missing" is not a status any backend reports, so a backend absent from statuses() cannot pass
// for a real status.
std::string statusOf(const SystemInhibitors& inhibitors, const std::string& backend) {
    for (const auto& entry : inhibitors.statuses()) {
        if (entry.backend == backend)
            return entry.status;
    }
    return "missing";
}

// Private system and session buses, with logind on the first and the given desktop services
// on the second.
struct Buses {
    PrivateBus system;
    PrivateBus session;
    FakeInhibitService logind;
    std::unique_ptr<FakeInhibitService> desktop;

    // By default a portal service runs on the session bus and login1 on the system bus. An empty
    // desktop list leaves desktop null, so the session bus exists but no name on it is owned.
    explicit Buses(std::vector<std::string> desktopOptions = {"--serve", "portal"},
                   std::vector<std::string> logindOptions = {"--serve", "login1"})
        : logind(system, std::move(logindOptions)) {
        if (!desktopOptions.empty())
            desktop = std::make_unique<FakeInhibitService>(session, std::move(desktopOptions));
    }
    BusAddresses addresses() const {
        BusAddresses a;
        a.system = system.address();
        a.session = session.address();
        return a;
    }
    // Returns an empty list when no desktop service runs, so callers need no null check.
    std::vector<std::string> desktopEvents(const std::string& prefix) const {
        return desktop ? desktop->eventsStarting(prefix) : std::vector<std::string>{};
    }
};

} // namespace

// With OCULANT_SIM_ROOT set, only the OCULANT_SIM_* addresses count and the DBUS_* and
// XDG_RUNTIME_DIR values are ignored. Without it, OCULANT_SIM_SYSTEM_BUS is ignored, the system
// bus falls back to the standard socket, and the session bus comes from XDG_RUNTIME_DIR/bus only
// if that socket exists.
TEST(BusAddresses, SimulatedMacUsesOnlyTheBusesATestNames) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> variables;
        std::optional<std::string> system, session;
    };
    const Case cases[] = {
        {"simulated Mac: the host's buses are never used",
         {{"OCULANT_SIM_ROOT", "/sim"},
          {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/host/system"},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/host/session"},
          {"XDG_RUNTIME_DIR", "/run/user/1"}},
         std::nullopt,
         std::nullopt},
        {"simulated Mac with the test's buses",
         {{"OCULANT_SIM_ROOT", "/sim"},
          {"OCULANT_SIM_SYSTEM_BUS", "unix:path=/t/system"},
          {"OCULANT_SIM_SESSION_BUS", "unix:path=/t/session"},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/host/session"}},
         "unix:path=/t/system",
         "unix:path=/t/session"},
        {"the real system: the standard system socket, no session without an address",
         {{"OCULANT_SIM_SYSTEM_BUS", "unix:path=/t/system"}},
         "unix:path=/run/dbus/system_bus_socket",
         std::nullopt},
        {"the real system: the environment's addresses",
         {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/s"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:abstract=/x"}},
         "unix:path=/s",
         "unix:abstract=/x"},
        {"the real system: the runtime folder's bus socket, escaped",
         {{"XDG_RUNTIME_DIR", "/run/user/1 x"}},
         "unix:path=/run/dbus/system_bus_socket",
         "unix:path=/run/user/1%20x/bus"},
    };
    for (const Case& c : cases) {
        // The first lambda answers variable lookups from the case's map. The second claims that
        // only the two runtime-folder bus sockets exist. So "/run/user/1 x/bus" is found and its
        // space is written as %20 in the address.
        const auto addresses = BusAddresses::from(
            [&](const char* name) -> std::optional<std::string> {
                const auto it = c.variables.find(name);
                return it == c.variables.end() ? std::nullopt : std::optional<std::string>(it->second);
            },
            [](const std::string& path) { return path == "/run/user/1 x/bus" || path == "/run/user/1/bus"; });
        EXPECT_EQ(addresses.system, c.system) << c.name;
        EXPECT_EQ(addresses.session, c.session) << c.name;
    }
}

// One non-unix entry in a ';'-separated list rejects the whole address, and an empty address is
// rejected. open refuses such an address with a reason and returns nullptr instead of trying to
// connect.
TEST(BusConnection, OnlyLocalSocketAddressesAreOpened) {
    const std::pair<std::string, bool> cases[] = {
        {"unix:path=/run/dbus/system_bus_socket", true},
        {"unix:abstract=/tmp/dbus-x;unix:path=/tmp/b", true},
        {"unixexec:path=/bin/sh,argv1=-c", false},
        {"autolaunch:", false},
        {"tcp:host=example.org,port=1", false},
        {"unix:path=/a;tcp:host=b,port=1", false},
        {"", false},
    };
    for (const auto& [address, local] : cases)
        EXPECT_EQ(BusConnection::isLocalAddress(address), local) << address;

    std::string failure;
    EXPECT_EQ(BusConnection::open("unixexec:path=/bin/true", 200ms, failure), nullptr);
    EXPECT_EQ(failure, "no bus (not a local socket address)");
}

// Tab, newline, ESC and the two-byte C1 control U+0085 each become one space; an invalid byte
// becomes U+FFFD. The limit counts bytes: reasonLimit-1 'a's plus the two-byte é make
// reasonLimit+1, so é is dropped whole rather than split. An empty reason, or one that is only
// control characters, becomes "Oculant".
TEST(SystemInhibitors, ReasonsArePlainTextCutOnACharacterBoundary) {
    const std::string limitMinusOne(SystemInhibitors::reasonLimit - 1, 'a');
    const std::pair<std::string, std::string> cases[] = {
        {"Nightly build", "Nightly build"},
        {"line\nbreak\tand\x1b[31mred", "line break and [31mred"},
        {"c1\xc2\x85" "control", "c1 control"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
        {limitMinusOne + "\xc3\xa9", limitMinusOne}, // é would pass the limit
        {std::string(500, 'b'), std::string(SystemInhibitors::reasonLimit, 'b')},
        {"", "Oculant"},
        {"\n\r\t", "Oculant"},
    };
    for (const auto& [label, reason] : cases)
        EXPECT_EQ(SystemInhibitors::plainReason(label), reason) << label;
}

// With neither address set, retain starts nothing and settles within 0 ms. The probe still reports
// every backend: logind with the system bus's missing reason, and the four desktop backends with
// the session bus's.
TEST(SystemInhibitors, WithoutABusNothingStartsAndEveryBackendSaysWhy) {
    BusAddresses none;
    none.systemMissing = "no bus (simulated Mac without OCULANT_SIM_SYSTEM_BUS)";
    none.sessionMissing = "no bus (simulated Mac without OCULANT_SIM_SESSION_BUS)";
    SystemInhibitors inhibitors(none);
    inhibitors.retain(InhibitKind::systemSleep, "build");
    inhibitors.retain(InhibitKind::displaySleep, "slides");
    EXPECT_TRUE(inhibitors.waitUntilSettled(0ms));
    inhibitors.release(InhibitKind::systemSleep);
    inhibitors.release(InhibitKind::displaySleep);

    SystemInhibitors::Report probed;
    // The next assertion relies on the callback having run by the time probe returns.
    inhibitors.probe([&](const SystemInhibitors::Report& report) { probed = report; });
    ASSERT_EQ(probed.size(), SystemInhibitors::backendCount);
    EXPECT_EQ(SystemInhibitors::describe(probed),
              "logind: unavailable: no bus (simulated Mac without OCULANT_SIM_SYSTEM_BUS); "
              "portal: unavailable: no bus (simulated Mac without OCULANT_SIM_SESSION_BUS); "
              "GNOME session: unavailable: no bus (simulated Mac without OCULANT_SIM_SESSION_BUS); "
              "PowerManagement: unavailable: no bus (simulated Mac without OCULANT_SIM_SESSION_BUS); "
              "ScreenSaver: unavailable: no bus (simulated Mac without OCULANT_SIM_SESSION_BUS)");
}

// A second retain of the same kind sends nothing new: logind and the portal each get one Inhibit,
// carrying the first holder's reason. The number after the portal's flag is the one its later
// "released" event names.
TEST(SystemInhibitors, OneLockPerKindTakenByTheFirstHolderAndReleasedByTheLast) {
    Buses buses;
    SystemInhibitors inhibitors(buses.addresses());

    inhibitors.retain(InhibitKind::systemSleep, "Nightly build");
    inhibitors.retain(InhibitKind::systemSleep, "second hold");
    ASSERT_TRUE(inhibitors.waitUntilSettled(settle));
    // logind's "idle" lock in "block" mode, and the desktop's system-sleep inhibitor (flag 4).
    EXPECT_EQ(buses.logind.events(), std::vector<std::string>{"login1 Inhibit idle Oculant block 1 Nightly build"});
    EXPECT_EQ(buses.desktop->events(), std::vector<std::string>{"portal Inhibit 4 1 Nightly build"});

    // One of two system-sleep holders remains, so nothing closes; only the display inhibit is
    // added below.
    inhibitors.release(InhibitKind::systemSleep);
    ASSERT_TRUE(inhibitors.waitUntilSettled(settle));
    // The display kind: only the desktop's idle inhibitor (flag 8).
    inhibitors.retain(InhibitKind::displaySleep, "Slides");
    ASSERT_TRUE(inhibitors.waitUntilSettled(settle));
    // logind still has its single event: the display kind never goes to logind.
    EXPECT_EQ(buses.logind.events().size(), 1u);
    EXPECT_EQ(buses.desktop->events(),
              (std::vector<std::string>{"portal Inhibit 4 1 Nightly build", "portal Inhibit 8 2 Slides"}));

    // The last system-sleep holder lets go: logind sees its descriptor close, the portal its
    // request closed; the display lock stays until its own last holder goes.
    inhibitors.release(InhibitKind::systemSleep);
    // logind notices the closed descriptor on its own side, so the test waits for that event
    // before settling.
    ASSERT_TRUE(buses.logind.waitForEvent("login1 closed 1"));
    ASSERT_TRUE(inhibitors.waitUntilSettled(settle));
    EXPECT_EQ(buses.desktopEvents("portal released"), std::vector<std::string>{"portal released 1"});
    inhibitors.release(InhibitKind::displaySleep);
    ASSERT_TRUE(inhibitors.waitUntilSettled(settle));
    EXPECT_EQ(buses.desktopEvents("portal released"),
              (std::vector<std::string>{"portal released 1", "portal released 2"}));

    // An unbalanced release changes nothing.
    inhibitors.release(InhibitKind::displaySleep);
    ASSERT_TRUE(inhibitors.waitUntilSettled(settle));
    EXPECT_EQ(buses.desktop->events().size(), 4u);
    EXPECT_EQ(statusOf(inhibitors, "logind"), "available");
    EXPECT_EQ(statusOf(inhibitors, "portal"), "available");
}

// Desktop backends are tried in the order describe lists them: portal, GNOME session,
// PowerManagement, ScreenSaver. In these cases PowerManagement takes system sleep and ScreenSaver
// takes the display kind, each logged with "-" in place of flags. A refusal only marks that
// backend unavailable; retain does not fail.
TEST(SystemInhibitors, TheNextBackendOfAKindServesWhenOneIsRefusedOrAbsent) {
    struct Case {
        const char* name;
        std::vector<std::string> desktop;
        std::vector<std::string> expectedInhibits; // "<service> Inhibit <flags>" in order
        std::map<std::string, std::string> statuses;
    };
    const Case cases[] = {
        {"GNOME session without a portal",
         {"--serve", "gnome"},
         {"gnome Inhibit 4", "gnome Inhibit 8"},
         {{"portal", "unavailable: name not owned"}, {"GNOME session", "available"}}},
        {"a portal that refuses, then the GNOME session",
         {"--serve", "portal", "--refuse", "portal", "--serve", "gnome"},
         {"gnome Inhibit 4", "gnome Inhibit 8"},
         {{"portal", "unavailable: permission refused"}, {"GNOME session", "available"}}},
        {"PowerManagement and ScreenSaver",
         {"--serve", "powermanagement", "--serve", "screensaver"},
         {"powermanagement Inhibit -", "screensaver Inhibit -"},
         {{"GNOME session", "unavailable: name not owned"},
          {"PowerManagement", "available"},
          {"ScreenSaver", "available"}}},
        {"a ScreenSaver that refuses: no display lock, and nothing fails",
         {"--serve", "powermanagement", "--serve", "screensaver", "--refuse", "screensaver"},
         {"powermanagement Inhibit -"},
         {{"ScreenSaver", "unavailable: permission refused"}}},
    };
    for (const Case& c : cases) {
        Buses buses(c.desktop);
        SystemInhibitors inhibitors(buses.addresses());
        inhibitors.retain(InhibitKind::systemSleep, "build");
        inhibitors.retain(InhibitKind::displaySleep, "build");
        ASSERT_TRUE(inhibitors.waitUntilSettled(settle)) << c.name;
        std::vector<std::string> inhibits;
        for (const auto& line : buses.desktop->events()) {
            if (line.find(" Inhibit ") != std::string::npos)
                inhibits.push_back(line.substr(0, line.find(' ', line.find(" Inhibit ") + 9)));
        }
        EXPECT_EQ(inhibits, c.expectedInhibits) << c.name;
        for (const auto& [backend, status] : c.statuses)
            EXPECT_EQ(statusOf(inhibitors, backend), status) << c.name << ": " << backend;
        // logind takes exactly one system-sleep lock whatever the desktop side does.
        EXPECT_EQ(buses.logind.eventsStarting("login1 Inhibit").size(), 1u) << c.name;
    }
}

TEST(SystemInhibitors, AMissingSessionOrLogindIsReportedAndTheOtherStillServes) {
    // No desktop service runs, and login1 answers the probe but refuses Inhibit.
    Buses buses({}, {"--serve", "login1", "--refuse", "login1"});
    SystemInhibitors inhibitors(buses.addresses());
    SystemInhibitors::Report probed;
    inhibitors.probe([&](const SystemInhibitors::Report& report) { probed = report; });
    inhibitors.retain(InhibitKind::systemSleep, "build");
    ASSERT_TRUE(inhibitors.waitUntilSettled(settle));
    EXPECT_EQ(buses.logind.events(), std::vector<std::string>{"login1 refused"});
    // The probe saw logind answer; the Inhibit call's refusal is what is reported now.
    ASSERT_FALSE(probed.empty());
    EXPECT_EQ(probed[0].status, "available");
    EXPECT_EQ(statusOf(inhibitors, "logind"), "unavailable: permission refused");
    // The session bus exists but no desktop name on it is owned.
    for (const char* backend : {"portal", "GNOME session", "PowerManagement", "ScreenSaver"})
        EXPECT_EQ(statusOf(inhibitors, backend), "unavailable: name not owned") << backend;
    // A refused backend is not asked again.
    inhibitors.release(InhibitKind::systemSleep);
    inhibitors.retain(InhibitKind::systemSleep, "again");
    ASSERT_TRUE(inhibitors.waitUntilSettled(settle));
    // Still the single refused call: the second retain did not reach logind.
    EXPECT_EQ(buses.logind.events().size(), 1u);
}

// listen puts connections in the backlog without accepting them, so a connect succeeds but no
// reply ever comes. The system and session addresses both point at this socket.
TEST(SystemInhibitors, ABusThatNeverAnswersIsReportedWithoutStallingTheCaller) {
    // A socket that accepts connections into its backlog and never says a word.
    TempDir directory;
    const auto path = (directory / "silent").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf keeps the copy within sun_path and NUL-terminated.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);

    BusAddresses silent;
    silent.system = "unix:path=" + path;
    silent.session = "unix:path=" + path;
    // The second argument bounds how long the worker waits on the bus, here 100 ms, so settling
    // ends well before settle.
    SystemInhibitors inhibitors(silent, 100ms);
    inhibitors.retain(InhibitKind::systemSleep, "build"); // returns at once: the worker waits
    inhibitors.retain(InhibitKind::displaySleep, "build");
    ASSERT_TRUE(inhibitors.waitUntilSettled(settle));
    EXPECT_EQ(statusOf(inhibitors, "logind"), "unavailable: no bus (no reply)");
    EXPECT_EQ(statusOf(inhibitors, "ScreenSaver"), "unavailable: no bus (no reply)");
    ::close(listener);
}

// Only the destructor ends the locks. logind sees its descriptor close, and the GNOME service sees
// both of its inhibitors dropped with the connection, never released.
TEST(SystemInhibitors, LocksEndWithTheirHolder) {
    Buses buses({"--serve", "gnome"});
    {
        SystemInhibitors inhibitors(buses.addresses());
        inhibitors.retain(InhibitKind::systemSleep, "build");
        inhibitors.retain(InhibitKind::displaySleep, "build");
        ASSERT_TRUE(inhibitors.waitUntilSettled(settle));
        ASSERT_EQ(buses.desktopEvents("gnome Inhibit").size(), 2u);
    }
    // No release call was made: the descriptor closed and the connection left the bus.
    EXPECT_TRUE(buses.logind.waitForEvent("login1 closed"));
    EXPECT_TRUE(waitFor([&] { return buses.desktopEvents("gnome dropped").size() == 2; }, 10));
    EXPECT_TRUE(buses.desktopEvents("gnome released").empty());
}

// Each --inhibitor row holds six '|'-separated fields, which map in order onto the six members of
// LogindInhibitor.
TEST(LogindInhibitors, ListsEveryRowAndNothingWithoutASystemBus) {
    PrivateBus system;
    FakeInhibitService logind(system, {"--serve", "login1", "--inhibitor", "sleep:idle|GNOME Shell|user session|block|1000|412",
                                       "--inhibitor", "shutdown|NetworkManager|tidy up|delay|0|77"});
    BusAddresses addresses;
    addresses.system = system.address();
    const auto rows = LogindInhibitors::list(addresses);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(*rows, (std::vector<LogindInhibitor>{{"sleep:idle", "GNOME Shell", "user session", "block", 1000, 412},
                                                   {"shutdown", "NetworkManager", "tidy up", "delay", 0, 77}}));
    // With no system address at all, list gives nullopt rather than an empty list.
    EXPECT_EQ(LogindInhibitors::list(BusAddresses{}), std::nullopt);
    BusAddresses nobody;
    // substr(10) strips "unix:path=" (10 characters), and ".missing" names a path where nothing
    // listens, so connecting fails.
    nobody.system = "unix:path=" + system.address().substr(10) + ".missing";
    EXPECT_EQ(LogindInhibitors::list(nobody), std::nullopt);
}
