/*
 * Tests AssertionInspector, which builds a power-assertion report from a PowerAssertionSource and
 * a pid-to-name resolver, and the SystemPowerAssertionSource that feeds it. Fake sources hand over
 * per-process assertion dictionaries and a status map. The report marks the entries of the given
 * application pid and orders its lines by pid, then type, then name. It also prints text lines and
 * writes JSON that decodes back to an equal report. Later tests use real NativeAssertions in a
 * shared simulated root and a forked child as a second owner. They also use a private bus with a
 * fake logind whose other processes' inhibitor locks join the listing.
 */
#include "OculantCore/Power/AssertionInspector.h"
#include "OculantCore/Power/NativeAssertions.h"
#include "OculantCore/Power/SystemPowerAssertionSource.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/PowerManagement/AssertionTable.h"
#include "OculantPlatform/PowerManagement/SystemInhibitors.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace oculant;
using oculant::test::ScopedEnvironment;
using oculant::test::TempDir;

namespace {

// Returns the same fixed maps on every call, so each report sees exactly what the test put in.
class FakeSource final : public PowerAssertionSource {
  public:
    std::map<std::int32_t, std::vector<JSON>> byProcess;
    std::map<std::string, std::int64_t> status;

    std::map<std::int32_t, std::vector<JSON>> assertionsByProcess() const override { return byProcess; }
    std::map<std::string, std::int64_t> assertionStatus() const override { return status; }
};

JSON assertion(const char* text) {
    return JSON::parse(text);
}

// Pid resolver for the fake data; any other pid has no name and prints as "unknown process".
std::optional<std::string> names(std::int32_t pid) {
    switch (pid) {
    case 412:
        return "coreaudiod";
    case 900:
        return "Oculant";
    default:
        return std::nullopt;
    }
}

} // namespace

// Pid 77's AssertType is a number and shows as Unknown. Pid 412's empty AssertName prints no name.
// Pid 5's empty list prints no line. For pid 900 the unnamed assertion sorts before "Oculant:
// build".
TEST(AssertionInspector, ListsEveryAssertionInOrderAndMarksTheApplications) {
    FakeSource source;
    source.byProcess[900] = {
        assertion(R"({"AssertType": "PreventUserIdleSystemSleep", "AssertName": "Oculant: build"})"),
        assertion(R"({"AssertType": "PreventUserIdleDisplaySleep", "AssertName": "Oculant: slides"})"),
        assertion(R"({"AssertType": "PreventUserIdleSystemSleep"})"),
    };
    source.byProcess[412] = {assertion(R"({"AssertType": "PreventUserIdleSystemSleep", "AssertName": ""})")};
    source.byProcess[77] = {assertion(R"({"AssertName": "no type", "AssertType": 3})")};
    source.byProcess[5] = {};
    source.status = {{"PreventUserIdleSystemSleep", 1}, {"PreventUserIdleDisplaySleep", 1}};

    const auto report = AssertionInspector::report(900, source, names);
    EXPECT_EQ(report.text(), "  unknown process (77)  Unknown  \"no type\"\n"
                             "  coreaudiod (412)  PreventUserIdleSystemSleep\n"
                             "* Oculant (900)  PreventUserIdleDisplaySleep  \"Oculant: slides\"\n"
                             "* Oculant (900)  PreventUserIdleSystemSleep\n"
                             "* Oculant (900)  PreventUserIdleSystemSleep  \"Oculant: build\"\n"
                             "* held by Oculant");
    // The summary is the source's status map unchanged.
    EXPECT_EQ(report.summary, source.status);
    EXPECT_EQ(report.appPID, 900);

    // Without the application's pid nothing is ours and there is no footer.
    const auto other = AssertionInspector::report(std::nullopt, source, names);
    EXPECT_EQ(other.text().find('*'), std::string::npos);
    // Every entry is still listed; only the marks and footer depend on the pid.
    EXPECT_EQ(other.assertions.size(), 5u);
}

// Keys are sorted, a missing name, process or appPID is written as null, and "/" is left
// unescaped.
TEST(AssertionInspector, WritesPrettySortedJSONWithNullsAndPlainSlashes) {
    FakeSource source;
    source.byProcess[412] = {assertion(R"({"AssertType": "PreventUserIdleSystemSleep"})")};
    source.byProcess[900] = {
        assertion(R"({"AssertType": "PreventUserIdleSystemSleep", "AssertName": "Oculant: a/b"})")};
    source.status = {{"PreventUserIdleSystemSleep", 1}};

    // Pid 900 has no name here, so its process is null even though its assertion name starts with
    // Oculant.
    const auto report = AssertionInspector::report(std::nullopt, source, [](std::int32_t pid) {
        return pid == 412 ? std::optional<std::string>("coreaudiod") : std::nullopt;
    });
    EXPECT_EQ(report.jsonData(), R"({
  "appPID" : null,
  "assertions" : [
    {
      "name" : null,
      "ours" : false,
      "pid" : 412,
      "process" : "coreaudiod",
      "type" : "PreventUserIdleSystemSleep"
    },
    {
      "name" : "Oculant: a/b",
      "ours" : false,
      "pid" : 900,
      "process" : null,
      "type" : "PreventUserIdleSystemSleep"
    }
  ],
  "summary" : {
    "PreventUserIdleSystemSleep" : 1
  }
})");
    // Decoding the written JSON gives back an equal report.
    EXPECT_EQ(PowerAssertionReport::fromJSON(parseJSON(report.jsonData())), report);

    const auto empty = AssertionInspector::report(std::nullopt, FakeSource{}, names);
    EXPECT_EQ(empty.text(), "No power assertions.");
    EXPECT_EQ(empty.jsonData(), "{\n  \"appPID\" : null,\n  \"assertions\" : [],\n  \"summary\" : {}\n}");
}

// Absent keys and explicit nulls both decode to nullopt. The rejected inputs are: a string appPID,
// an appPID of 4294967296 (past int32), a numeric "ours", a boolean summary value, and a missing
// "assertions" array.
TEST(AssertionInspector, DecodesMissingOrNullOptionalsAndRefusesWrongTypes) {
    const auto report = PowerAssertionReport::fromJSON(JSON::parse(
        R"({"assertions": [{"pid": 1, "type": "T", "ours": true}, {"pid": 2, "process": null, "type": "U", "name": null, "ours": false}], "summary": {"T": 1}})"));
    EXPECT_EQ(report.appPID, std::nullopt);
    ASSERT_EQ(report.assertions.size(), 2u);
    EXPECT_EQ(report.assertions[0], (PowerAssertionEntry{1, std::nullopt, "T", std::nullopt, true}));
    for (const char* text : {R"({"assertions": [], "summary": {}, "appPID": "1"})",
                             R"({"assertions": [], "summary": {}, "appPID": 4294967296})",
                             R"({"assertions": [{"pid": 1, "type": "T", "ours": 1}], "summary": {}})",
                             R"({"assertions": [], "summary": {"T": true}})", R"({"summary": {}})"})
        EXPECT_THROW(PowerAssertionReport::fromJSON(JSON::parse(text)), JSONDecodeError) << text;
}

namespace {

// Power-management calls that answer from a script.
class ScriptedListing final : public PowerAsserting {
  public:
    // Both start as nullopt, which stands for a listing call that failed.
    std::optional<std::map<std::int32_t, std::vector<JSON>>> listing;
    std::optional<std::map<std::string, std::int64_t>> status;

    // Every mutating call fails; only the two listing calls matter to these tests.
    std::int32_t createWithProperties(const JSON&, AssertionID&) override { return assertionReturn::error; }
    std::int32_t setProperty(AssertionID, std::string_view, const JSON&) override {
        return assertionReturn::error;
    }
    std::int32_t setProperties(AssertionID, const JSON&) override { return assertionReturn::error; }
    std::int32_t release(AssertionID) override { return assertionReturn::error; }
    std::optional<JSON> copyProperties(AssertionID) override { return std::nullopt; }
    std::optional<std::map<std::int32_t, std::vector<JSON>>> copyAssertionsByProcess() override {
        return listing;
    }
    std::optional<std::map<std::string, std::int64_t>> copyAssertionsStatus() override { return status; }
};

} // namespace

TEST(SystemPowerAssertionSource, AFailedListingIsEmptyAndAMalformedListGivesNoEntries) {
    ScriptedListing system;
    SystemPowerAssertionSource source(system);
    // A failed listing or status call gives empty maps rather than an error.
    EXPECT_TRUE(source.assertionsByProcess().empty());
    EXPECT_TRUE(source.assertionStatus().empty());

    // Process 10 mixes a dictionary with a plain string.
    system.listing = std::map<std::int32_t, std::vector<JSON>>{
        {10, {JSON::parse(R"({"AssertType": "A"})"), JSON("not a dictionary")}},
        {11, {JSON::parse(R"({"AssertType": "B"})")}},
    };
    const auto byProcess = source.assertionsByProcess();
    // One bad element empties that process's whole list instead of dropping just that element.
    EXPECT_TRUE(byProcess.at(10).empty());
    EXPECT_EQ(byProcess.at(11).size(), 1u);
    const auto report = AssertionInspector::report(std::nullopt, source, names);
    ASSERT_EQ(report.assertions.size(), 1u);
    EXPECT_EQ(report.assertions[0].type, "B");
}

// The buses of a simulated Mac whose system bus is `systemBus`: no bus at all without one.
BusAddresses simulatedBuses(std::optional<std::string> systemBus = std::nullopt) {
    // The lookup answers only the two simulation variables; root is always /sim and the system bus
    // is the argument. The second callback answers false for any string.
    return BusAddresses::from(
        [&](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "OCULANT_SIM_ROOT")
                return "/sim";
            if (std::string_view(name) == "OCULANT_SIM_SYSTEM_BUS")
                return systemBus;
            return std::nullopt;
        },
        [](const std::string&) { return false; });
}

// Shows that the report drops assertions whose owning process has died.
TEST(AssertionInspector, AKilledOwnersAssertionsVanishFromTheReport) {
    TempDir sim;
    const std::filesystem::path root = sim.path(); // the simulated Mac, so also the runtime folder

    NativeAssertions ours(root, std::make_shared<SystemInhibitors>(simulatedBuses()));
    Hold mine;
    mine.label = "build";
    ours.synchronize({mine}, Date{0});

    // ready carries the child's success byte to the parent; the child blocks reading hold, so it
    // stays alive with its assertion until it is killed.
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Any exception in the child is reported as 'N' instead of escaping into the test framework.
    // _exit skips atexit handlers and static destructors in the forked copy.
    if (child == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        char answer = 'Y';
        try {
            NativeAssertions theirs(root, std::make_shared<SystemInhibitors>(simulatedBuses()));
            Hold slides;
            slides.label = "slides";
            slides.displayAwake = true;
            theirs.synchronize({slides}, Date{0});
        } catch (...) {
            answer = 'N';
        }
        (void)!::write(ready[1], &answer, 1);
        char ignored;
        (void)!::read(hold[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char answer = 0;
    // Blocks until the child's assertion exists, so the first report must include it.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'Y');

    const std::string self = "OculantCoreTest"; // the test program's name, cut to 15 bytes
    auto report = AssertionInspector::report(::getpid(), SystemPowerAssertionSource(root, simulatedBuses()));
    const auto ownLine =
        "* " + self + " (" + std::to_string(::getpid()) + ")  PreventUserIdleSystemSleep  \"Oculant: build\"";
    const auto childLine =
        "  " + self + " (" + std::to_string(child) + ")  PreventUserIdleDisplaySleep  \"Oculant: slides\"";
    EXPECT_NE(report.text().find(ownLine), std::string::npos) << report.text();
    EXPECT_NE(report.text().find(childLine), std::string::npos) << report.text();
    EXPECT_EQ(report.assertions.size(), 3u);
    EXPECT_EQ(report.summary.at("PreventUserIdleDisplaySleep"), 1);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(hold[1]);
    report = AssertionInspector::report(::getpid(), SystemPowerAssertionSource(root, simulatedBuses()));
    // The dead child's entry is gone and the display-sleep summary falls to 0.
    EXPECT_EQ(report.text(), ownLine + "\n* held by Oculant");
    EXPECT_EQ(report.summary.at("PreventUserIdleDisplaySleep"), 0);

    ours.releaseAll();
    // After releaseAll nothing is held, so the report is the empty text.
    EXPECT_EQ(
        AssertionInspector::report(::getpid(), SystemPowerAssertionSource(root, simulatedBuses())).text(),
        "No power assertions.");
}

// The rows' comments give the rules: shutdown and lid locks, delay mode and a pid beyond int32 are
// skipped. Each kind in a colon list makes one entry. The name is "who: why", or just who when why
// is empty.
TEST(SystemPowerAssertionSource, OtherProcessesLogindLocksJoinTheListing) {
    ScriptedListing system;
    system.listing = std::map<std::int32_t, std::vector<JSON>>{
        {900, {JSON::parse(R"({"AssertType": "PreventUserIdleSystemSleep", "AssertName": "Oculant: build"})")}}};
    system.status = std::map<std::string, std::int64_t>{{"PreventUserIdleDisplaySleep", 0},
                                                        {"PreventUserIdleSystemSleep", 1}};
    const std::vector<LogindInhibitor> rows{
        {"idle", "Oculant", "build", "block", 1000, 900},                 // ours: listed from the table
        {"sleep:idle", "GNOME Shell", "user session", "block", 1000, 412}, // two kinds, two entries
        {"idle:idle", "Player", "", "block", 1000, 300},                   // a kind named twice counts once
        {"sleep", "", "", "block", 0, 77},                                 // no who or why: no name
        {"shutdown:handle-lid-switch", "logind", "lid", "block", 0, 1},    // keeps nothing awake
        {"sleep", "NetworkManager", "tidy up", "delay", 0, 78},            // delays, never prevents
        {"idle", "huge", "", "block", 0, 4000000000u},                     // no such pid
    };
    // The callable stands in for asking logind for its rows.
    SystemPowerAssertionSource source(system, [&] { return std::optional(rows); });
    const auto report = AssertionInspector::report(900, source, names);
    // Pid 900's logind row does not add a second line for the application.
    EXPECT_EQ(report.text(), "  unknown process (77)  PreventSystemSleep\n"
                             "  unknown process (300)  PreventUserIdleSystemSleep  \"Player\"\n"
                             "  coreaudiod (412)  PreventSystemSleep  \"GNOME Shell: user session\"\n"
                             "  coreaudiod (412)  PreventUserIdleSystemSleep  \"GNOME Shell: user session\"\n"
                             "* Oculant (900)  PreventUserIdleSystemSleep  \"Oculant: build\"\n"
                             "* held by Oculant");
    // The values are not holder counts: pids 77 and 412 both prevent system sleep, yet it reads 1.
    EXPECT_EQ(report.summary, (std::map<std::string, std::int64_t>{{"PreventSystemSleep", 1},
                                                                   {"PreventUserIdleDisplaySleep", 0},
                                                                   {"PreventUserIdleSystemSleep", 1}}));

    // Without logind's list the report is the table's alone.
    SystemPowerAssertionSource unanswered(system, [] { return std::optional<std::vector<LogindInhibitor>>(); });
    EXPECT_EQ(AssertionInspector::report(900, unanswered, names).assertions.size(), 1u);
}

// Runs a fake login1 service on a private bus with one idle inhibitor held by pid 412.
TEST(AssertionInspector, ListsTheOtherInhibitorsOfLogindOnTheSystemBus) {
    TempDir sim;
    const std::filesystem::path root = sim.path(); // the simulated Mac, so also the runtime folder
    test::PrivateBus bus;
    test::FakeInhibitService logind(bus, {"--serve", "login1", "--inhibitor",
                                          "idle|Totem|Playing a film|block|1000|412"});

    // This process holds an assertion and, through it, an "idle" lock of its own.
    AssertionTable table(AssertionTable::defaultDirectory(root));
    BusAddresses addresses;
    addresses.system = bus.address();
    SystemInhibitors locks(addresses);
    NativeAssertions ours(table, &locks);
    Hold mine;
    mine.label = "build";
    ours.synchronize({mine}, Date{0});
    // Waits until the lock reaches the fake logind, so the reports below see a settled bus.
    ASSERT_TRUE(locks.waitUntilSettled(std::chrono::seconds(10)));
    ASSERT_TRUE(logind.waitForEvent("login1 Inhibit idle Oculant block"));

    const auto self = static_cast<std::int32_t>(::getpid());
    const auto nameOf = [&](std::int32_t pid) -> std::optional<std::string> {
        return pid == self ? std::optional<std::string>("tests") : names(pid);
    };
    {
        // Without a bus address for the simulated Mac, logind is not asked.
        const SystemPowerAssertionSource source(root, simulatedBuses());
        EXPECT_EQ(AssertionInspector::report(self, source, nameOf).text(),
                  "* tests (" + std::to_string(self) + ")  PreventUserIdleSystemSleep  \"Oculant: build\"\n"
                  "* held by Oculant");
    }
    // With the bus address, the Totem row joins, while this process's own logind lock still shows
    // once, from the table.
    const SystemPowerAssertionSource source(root, simulatedBuses(bus.address()));
    EXPECT_EQ(AssertionInspector::report(self, source, nameOf).text(),
              "  coreaudiod (412)  PreventUserIdleSystemSleep  \"Totem: Playing a film\"\n"
              "* tests (" + std::to_string(self) + ")  PreventUserIdleSystemSleep  \"Oculant: build\"\n"
              "* held by Oculant");
    // Releases the assertion and its lock before the fake service and bus go away.
    ours.releaseAll();
}
