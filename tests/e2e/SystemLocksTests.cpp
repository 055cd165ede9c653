/*
 * Tests end to end that the application and the `oculant` tool take and release system power locks
 * through fake logind and portal services on private buses, and that the application reports which
 * lock services it can reach. `LockedDesktop` builds both buses, the fake services and a scratch
 * environment that points the programs at those buses. Each test starts the application or
 * `oculant run`, drives it, then checks the events the fake services recorded. A last test drops
 * both buses and expects the application to say why while commands still succeed.
 */
#include "e2e/Scratch.h"
#include "support/PrivateBus.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// The application and the tool with private buses standing in for the system bus (logind,
// with another program's "idle" lock already listed, under a pid above any pid_max) and the
// desktop session (the portal).
struct LockedDesktop {
    // Declared before the services and the scratch that read them: members are built in
    // declaration order, so moving the buses lower would hand out unbuilt buses.
    PrivateBus systemBus;
    PrivateBus sessionBus;
    FakeInhibitService logind{systemBus,
                              {"--serve", "login1", "--inhibitor", "idle|Totem|Playing a film|block|1000|4194305"}};
    FakeInhibitService portal{sessionBus, {"--serve", "portal"}};
    Scratch scratch{Scratch::Variables{{"OCULANT_SIM_SYSTEM_BUS", systemBus.address()},
                                       {"OCULANT_SIM_SESSION_BUS", sessionBus.address()},
                                       {"OCULANT_LOG", std::nullopt}}};

    ProcessResult oculant(const std::vector<std::string>& arguments) const {
        return runProcess(bundleProgram("oculant"), arguments, scratch.environment, 20);
    }
};

} // namespace

TEST(SystemLocks, OnAndOffTakeAndReleaseTheApplicationsLocks) {
    LockedDesktop d;
    Subprocess app(bundleProgram("OculantApp"), {}, d.scratch.environment);
    // The tool is driven only once the application answers status requests; an earlier `on` would
    // find nothing serving it.
    ASSERT_TRUE(waitFor([&] { return d.scratch.status().has_value(); }, 10)) << app.standardError();

    const auto on = d.oculant({"on", "--for", "1h", "--display-sleep"});
    ASSERT_EQ(on.exitStatus, 0) << on.standardError;
    ASSERT_TRUE(d.logind.waitForEvent("login1 Inhibit idle Oculant block"));
    // In the portal's Inhibit flags, 4 is suspend and 8 is idle, so the first hold takes only the
    // suspend lock.
    ASSERT_TRUE(d.portal.waitForEvent("portal Inhibit 4"));
    // A second hold, keeping the display awake: only the display kind's lock is new.
    const auto second = d.oculant({"on", "--for", "2h", "--label", "Slides", "--display-awake"});
    ASSERT_EQ(second.exitStatus, 0) << second.standardError;
    ASSERT_TRUE(d.portal.waitForEvent("portal Inhibit 8"));

    // The inspector lists the other program's lock; the application's own lock is not listed
    // beside its two starred assertions.
    const auto report = d.oculant({"status", "--assertions"});
    ASSERT_EQ(report.exitStatus, 0) << report.standardError;
    // Rows marked with a star belong to the application and carry its pid; the expected order is
    // display sleep, then system sleep, then the foreign lock.
    const std::string ours = "* OculantApp (" + std::to_string(app.pid()) + ")  ";
    EXPECT_EQ(report.standardOutput, ours + "PreventUserIdleDisplaySleep  \"Oculant: Slides\"\n" + ours +
                                         "PreventUserIdleSystemSleep  \"Oculant: Command line\"\n"
                                         "  unknown process (4194305)  PreventUserIdleSystemSleep  \"Totem: Playing a "
                                         "film\"\n"
                                         "* held by Oculant\n");

    const auto off = d.oculant({"off"});
    ASSERT_EQ(off.exitStatus, 0) << off.standardError;
    EXPECT_TRUE(d.logind.waitForEvent("login1 closed"));
    // Two releases, one for each portal lock taken (flags 4 and 8).
    EXPECT_TRUE(waitFor([&] { return d.portal.eventsStarting("portal released").size() == 2; }, 10));
    // Each lock was taken exactly once: the second `on` did not take logind or the suspend lock
    // again.
    EXPECT_EQ(d.logind.eventsStarting("login1 Inhibit").size(), 1u);
    EXPECT_EQ(d.portal.eventsStarting("portal Inhibit 4").size(), 1u);
    EXPECT_EQ(d.portal.eventsStarting("portal Inhibit 8").size(), 1u);

    // No fake service owns the GNOME session name, so that lock service is reported unavailable.
    EXPECT_NE(app.standardError().find("System power locks: logind: available; portal: available; GNOME session: "
                                       "unavailable: name not owned;"),
              std::string::npos)
        << app.standardError();
}

TEST(SystemLocks, RunHoldsItsOwnLockForTheChildsLife) {
    LockedDesktop d;
    TempDir gate;
    // The child waits until the gate file, passed as `$1` after the `sh` that fills `$0`, exists,
    // so the test decides how long `run` holds.
    Subprocess run(bundleProgram("oculant"),
                   {"run", "--", "sh", "-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done", "sh",
                    (gate / "release").string()},
                   d.scratch.environment);
    ASSERT_TRUE(d.logind.waitForEvent("login1 Inhibit idle Oculant block")) << run.standardError();
    ASSERT_TRUE(d.portal.waitForEvent("portal Inhibit 4"));
    // Checked while the gate is still shut, so the child is certainly still running.
    EXPECT_TRUE(d.logind.eventsStarting("login1 closed").empty()) << "held while the child runs";

    writeFile(gate / "release", "");
    const auto status = run.wait(20);
    // `run` is expected to exit with its child's status, here 0.
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << run.standardError();
    EXPECT_TRUE(d.logind.waitForEvent("login1 closed"));
    // Released by the tool, or dropped with its connection as it ended.
    EXPECT_TRUE(waitFor([&] { return d.portal.eventsStarting("portal Inhibit").size() ==
                                     d.portal.eventsStarting("portal released").size() +
                                         d.portal.eventsStarting("portal dropped").size(); },
                        10));
}

TEST(SystemLocks, WithoutABusTheApplicationSaysWhyAndKeepsWorking) {
    // No bus variables are set, so both lock services are unreachable.
    Scratch scratch(Scratch::Variables{{"OCULANT_LOG", std::nullopt}});
    Subprocess app(bundleProgram("OculantApp"), {}, scratch.environment);
    ASSERT_TRUE(waitFor([&] { return scratch.status().has_value(); }, 10)) << app.standardError();
    const auto on = runProcess(bundleProgram("oculant"), {"on", "--for", "1h"}, scratch.environment, 20);
    // The hold still succeeds without any system lock.
    EXPECT_EQ(on.exitStatus, 0) << on.standardError;
    EXPECT_NE(app.standardError().find("System power locks: logind: unavailable: no bus (simulated Mac without "
                                       "OCULANT_SIM_SYSTEM_BUS); portal: unavailable: no bus (simulated Mac without "
                                       "OCULANT_SIM_SESSION_BUS);"),
              std::string::npos)
        << app.standardError();
}
