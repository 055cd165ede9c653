/*
 * Tests NativeAssertions, which turns a list of Hold records into power-management assertions of
 * two types, one keeping the system awake and one the display, and keeps them in step on each
 * synchronize. ScriptedAssertions forwards every call to an AssertionTable in a temporary
 * directory driven by a ManualClock, and can be told to fail creating one type with a chosen code,
 * so timeouts, lapses and failures happen without a real system. The fixture reads back the
 * properties the table holds for each assertion the adapter maps, and counts this process's
 * assertions in the table. A second fixture adds a recording IdleInhibiting to check which locks
 * are retained and released, and in what order.
 */
#include "OculantCore/Power/NativeAssertions.h"
#include "OculantCore/Power/PowerAssertionError.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/PowerManagement/AssertionTable.h"
#include "OculantPlatform/PowerManagement/IdleInhibiting.h"
#include "support/ManualExecutor.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace oculant;
using oculant::test::ManualClock;
using oculant::test::TempDir;

namespace {

// One fixed instant passed to every synchronize; holds are made relative to it so their remaining
// times are exact.
const Date assertionsNow{800'000'000};
const std::string systemType = "PreventUserIdleSystemSleep";
const std::string displayType = "PreventUserIdleDisplaySleep";

// Each hold was created 10 seconds before assertionsNow; remaining sets the expiry relative to
// assertionsNow, a negative value makes it already expired, and nullopt leaves it without an
// expiry, which the tests treat as indefinite.
Hold labelledHold(const std::string& label, std::optional<double> remaining, bool displayAwake = false) {
    Hold h;
    h.id = UUID::random();
    h.label = label;
    h.createdAt = assertionsNow.adding(-10);
    if (remaining)
        h.expiry = assertionsNow.adding(*remaining);
    h.displayAwake = displayAwake;
    return h;
}

// The power-management calls over a private table, with creation of one type made to fail.
class ScriptedAssertions final : public PowerAsserting {
  public:
    ScriptedAssertions(const std::filesystem::path& directory, const Clock& clock)
        : m_table(directory, clock) {}

    // When set, creating an assertion whose AssertType equals this string returns failure instead
    // of reaching the table; every other call goes through to it.
    std::optional<std::string> failCreating;
    std::int32_t failure = assertionReturn::error;

    std::int32_t createWithProperties(const JSON& properties, AssertionID& assertion) override {
        if (failCreating && properties["AssertType"] == *failCreating)
            return failure;
        return m_table.createWithProperties(properties, assertion);
    }
    std::int32_t setProperty(AssertionID assertion, std::string_view key, const JSON& value) override {
        return m_table.setProperty(assertion, key, value);
    }
    std::int32_t setProperties(AssertionID assertion, const JSON& properties) override {
        return m_table.setProperties(assertion, properties);
    }
    std::int32_t release(AssertionID assertion) override { return m_table.release(assertion); }
    std::optional<JSON> copyProperties(AssertionID assertion) override {
        return m_table.copyProperties(assertion);
    }
    std::optional<std::map<std::int32_t, std::vector<JSON>>> copyAssertionsByProcess() override {
        return m_table.copyAssertionsByProcess();
    }
    std::optional<std::map<std::string, std::int64_t>> copyAssertionsStatus() override {
        return m_table.copyAssertionsStatus();
    }

  private:
    AssertionTable m_table;
};

class NativeAssertionsTest : public ::testing::Test {
  protected:
    TempDir dir;
    ManualClock clock;
    // Members are built in declaration order, so the table's directory and clock exist before
    // system, and system before the adapter that calls it.
    ScriptedAssertions system{dir / "assertions", clock};
    NativeAssertions adapter{system};

    // The properties of the adapter's assertion of a type, as the system has them.
    std::optional<JSON> held(const std::string& type) {
        // Gives nullopt when the adapter maps no ID for the type; otherwise asks the table for the
        // properties under that ID.
        const auto it = adapter.assertions().find(type);
        if (it == adapter.assertions().end())
            return std::nullopt;
        return system.copyProperties(it->second);
    }
    // Every assertion the system holds for this process.
    std::size_t systemCount() {
        const auto listing = system.copyAssertionsByProcess();
        // A missing listing or no entry for this process counts as 0.
        return listing && listing->count(::getpid()) ? listing->at(::getpid()).size() : 0;
    }
};

} // namespace

TEST_F(NativeAssertionsTest, TimeoutFollowsTheLongestRemainingQualifyingHold) {
    struct Case {
        const char* what;
        std::vector<Hold> holds;
        double system;
        std::optional<double> display;
    };
    // The system timeout follows the longest remaining time among the holds, capped at 90 and
    // taking 90 when any hold is indefinite, and never below 1 (all expired, or 0.25 s left, gives
    // 1); fractions such as 42.5 are kept. The display assertion exists only with a display hold,
    // and its timeout follows display holds alone, so 20 beside an indefinite system hold.
    const std::vector<Case> cases{
        {"30 and 50 seconds left", {labelledHold("a", 30), labelledHold("b", 50)}, 50, std::nullopt},
        {"an hour left", {labelledHold("a", 3600)}, 90, std::nullopt},
        {"any indefinite hold", {labelledHold("a", 5), labelledHold("b", std::nullopt)}, 90, std::nullopt},
        {"display hold beside an indefinite one", {labelledHold("a", std::nullopt), labelledHold("b", 20, true)}, 90, 20},
        {"all expired", {labelledHold("a", -30), labelledHold("b", -1)}, 1, std::nullopt},
        {"under a second left", {labelledHold("a", 0.25, true)}, 1, 1},
        {"fractions are kept", {labelledHold("a", 42.5)}, 42.5, std::nullopt},
    };
    for (const auto& c : cases) {
        // All cases synchronize the same adapter, so later cases also check that assertions are
        // updated in place and that the display assertion goes once no display hold remains.
        adapter.synchronize(c.holds, assertionsNow);
        const auto systemAssertion = held(systemType);
        ASSERT_TRUE(systemAssertion) << c.what;
        EXPECT_EQ((*systemAssertion)["TimeoutSeconds"].get<double>(), c.system) << c.what;
        const auto displayAssertion = held(displayType);
        EXPECT_EQ(displayAssertion.has_value(), c.display.has_value()) << c.what;
        if (displayAssertion && c.display) {
            EXPECT_EQ((*displayAssertion)["TimeoutSeconds"].get<double>(), *c.display) << c.what;
        }
    }
}

TEST_F(NativeAssertionsTest, CreatesNamedAssertionsThatFollowTheHolds) {
    adapter.synchronize({labelledHold("build", 600, false), labelledHold("backup", std::nullopt, true)},
                        assertionsNow);
    // A display hold also counts toward the system assertion: its name takes the first hold's
    // label and its details list every qualifying hold, while the display assertion names only
    // display holds.
    EXPECT_EQ(adapter.activeTypes(), (std::set<std::string>{systemType, displayType}));
    const JSON systemAssertion = *held(systemType);
    EXPECT_EQ(systemAssertion["AssertType"], systemType);
    EXPECT_EQ(systemAssertion["AssertLevel"], 255);
    EXPECT_EQ(systemAssertion["AssertName"], "Oculant: build");
    EXPECT_EQ(systemAssertion["Details"], "build, backup");
    // With this action the system drops the assertion by itself once TimeoutSeconds pass without a
    // refresh.
    EXPECT_EQ(systemAssertion["TimeoutAction"], "TimeoutActionRelease");
    EXPECT_EQ((*held(displayType))["AssertName"], "Oculant: backup");
    EXPECT_EQ((*held(displayType))["Details"], "backup");

    // A refresh keeps the assertion and updates its name, details and timeout.
    const AssertionID systemID = adapter.assertions().at(systemType);
    adapter.synchronize({labelledHold("deploy", 40, true)}, assertionsNow);
    // The same ID shows the existing assertion's properties were set rather than a new assertion
    // created.
    EXPECT_EQ(adapter.assertions().at(systemType), systemID);
    EXPECT_EQ((*held(systemType))["AssertName"], "Oculant: deploy");
    EXPECT_EQ((*held(systemType))["Details"], "deploy");
    EXPECT_EQ((*held(systemType))["TimeoutSeconds"].get<double>(), 40);

    // Without display holds only the system assertion stays; without holds none.
    adapter.synchronize({labelledHold("deploy", 40, false)}, assertionsNow);
    EXPECT_EQ(adapter.activeTypes(), std::set<std::string>{systemType});
    EXPECT_EQ(systemCount(), 1u);
    adapter.synchronize({}, assertionsNow);
    EXPECT_TRUE(adapter.activeTypes().empty());
    EXPECT_TRUE(adapter.assertions().empty());
    EXPECT_EQ(systemCount(), 0u);
}

TEST_F(NativeAssertionsTest, ReCreatesAnAssertionTheSystemDroppedByTimeout) {
    adapter.synchronize({labelledHold("build", 30)}, assertionsNow);
    const AssertionID first = adapter.assertions().at(systemType);

    // 31 seconds passes the 30-second timeout, so the table drops the assertion while the adapter
    // still maps its ID.
    clock.sleep(31); // the owner did not refresh in time
    EXPECT_TRUE(adapter.activeTypes().empty()) << "a lapsed assertion is not reported";
    EXPECT_EQ(adapter.assertions().count(systemType), 1u) << "but it stays in the map";

    // Synchronizing notices the lapsed ID and creates a new assertion under a new ID, leaving
    // exactly one in the table.
    adapter.synchronize({labelledHold("build", std::nullopt)}, assertionsNow);
    EXPECT_EQ(adapter.activeTypes(), std::set<std::string>{systemType});
    EXPECT_NE(adapter.assertions().at(systemType), first);
    EXPECT_EQ(systemCount(), 1u);
}

TEST_F(NativeAssertionsTest, AFailedCreationReleasesEverythingAndSaysWhy) {
    struct Case {
        std::int32_t code;
        const char* message;
    };
    // The code is written into the message in decimal, as the failing call returned it.
    const Case cases[] = {
        {assertionReturn::error, "macOS couldn't create the keep-awake assertion (-536870212)."},
        {5, "macOS couldn't create the keep-awake assertion (5)."},
    };
    for (const auto& c : cases) {
        // The system assertion exists from before and is refreshed in the failing call.
        adapter.synchronize({labelledHold("build", std::nullopt)}, assertionsNow);
        ASSERT_EQ(systemCount(), 1u);
        // Only the display type fails, after the existing system assertion has been refreshed in
        // the same call; the adapter must release that one as well.
        system.failCreating = displayType;
        system.failure = c.code;
        try {
            adapter.synchronize({labelledHold("build", std::nullopt), labelledHold("slides", 60, true)},
                                assertionsNow);
            ADD_FAILURE() << "expected a failure";
        } catch (const PowerAssertionError& error) {
            EXPECT_STREQ(error.what(), c.message);
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(PowerAssertionError::domain, "Oculant.PowerAssertion");
        }
        // After the throw nothing is left: no mapped IDs, no reported types and no assertions in
        // the table.
        EXPECT_TRUE(adapter.assertions().empty());
        EXPECT_TRUE(adapter.activeTypes().empty());
        EXPECT_EQ(systemCount(), 0u);
        system.failCreating.reset();
    }

    // Failing the first type leaves the second unprocessed.
    system.failCreating = systemType;
    // system.failure still holds 5 from the last case.
    EXPECT_THROW(adapter.synchronize({labelledHold("slides", 60, true)}, assertionsNow), PowerAssertionError);
    EXPECT_EQ(systemCount(), 0u);
}

TEST_F(NativeAssertionsTest, ReleaseAllReleasesEveryAssertion) {
    adapter.releaseAll(); // nothing held: nothing happens
    adapter.synchronize({labelledHold("a", std::nullopt, true)}, assertionsNow);
    // One display hold makes two assertions, because a display hold also counts toward the system
    // assertion.
    ASSERT_EQ(systemCount(), 2u);
    adapter.releaseAll();
    EXPECT_TRUE(adapter.assertions().empty());
    EXPECT_EQ(systemCount(), 0u);
}

namespace {

// The process's system locks, recording what the adapter asks of them.
struct RecordingLocks final : IdleInhibiting {
    // Each call is stored as a string such as "retain system build" or "release display", so tests
    // compare whole call sequences.
    std::vector<std::string> calls;
    void retain(InhibitKind kind, const std::string& reason) override {
        calls.push_back(std::string("retain ") + name(kind) + " " + reason);
    }
    void release(InhibitKind kind) override { calls.push_back(std::string("release ") + name(kind)); }
    static const char* name(InhibitKind kind) { return kind == InhibitKind::systemSleep ? "system" : "display"; }
};

class NativeAssertionsLocksTest : public NativeAssertionsTest {
  protected:
    RecordingLocks locks;
    // Held in an optional so a test can destroy the adapter with reset and see what its destructor
    // releases; it uses the same scripted table as adapter.
    std::optional<NativeAssertions> locked{std::in_place, system, &locks};
};

} // namespace

TEST_F(NativeAssertionsLocksTest, TakesOneLockPerKindWhileItHoldsThatKindsAssertion) {
    struct Step {
        const char* what;
        std::vector<Hold> holds;
        std::vector<std::string> calls; // made by this step
    };
    // A lock is retained when its kind's assertion first appears, with the first hold's label as
    // reason, and released when that assertion goes; steps that keep the same kinds make no calls.
    const Step steps[] = {
        {"the first hold takes the system lock, named by its label", {labelledHold("build", 600)}, {"retain system build"}},
        {"a second hold takes none", {labelledHold("build", 600), labelledHold("backup", 60)}, {}},
        {"a display hold takes the display lock", {labelledHold("build", 600), labelledHold("slides", 60, true)},
         {"retain display slides"}},
        {"the display hold ends: its lock goes, the system lock stays", {labelledHold("build", 600)}, {"release display"}},
        {"the last hold ends", {}, {"release system"}},
        {"nothing held: nothing to do", {}, {}},
    };
    for (const Step& step : steps) {
        locks.calls.clear();
        locked->synchronize(step.holds, assertionsNow);
        EXPECT_EQ(locks.calls, step.calls) << step.what;
    }
}

TEST_F(NativeAssertionsLocksTest, EveryWayOfLettingGoReleasesTheLocks) {
    // releaseAll
    locked->synchronize({labelledHold("a", std::nullopt, true)}, assertionsNow);
    locks.calls.clear();
    locked->releaseAll();
    // The system lock is released before the display lock.
    EXPECT_EQ(locks.calls, (std::vector<std::string>{"release system", "release display"}));

    // A failed creation releases everything, the locks with the assertions.
    locked->synchronize({labelledHold("build", std::nullopt)}, assertionsNow);
    system.failCreating = displayType;
    locks.calls.clear();
    EXPECT_THROW(locked->synchronize({labelledHold("build", std::nullopt), labelledHold("slides", 60, true)},
                                     assertionsNow),
                 PowerAssertionError);
    // Before the failing call only the system lock was held, so only it is released; the display
    // lock was never taken.
    EXPECT_EQ(locks.calls, std::vector<std::string>{"release system"});
    system.failCreating.reset();

    // An assertion the system dropped by its timeout is re-created under the same lock.
    locked->synchronize({labelledHold("build", std::nullopt)}, assertionsNow);
    // 91 seconds passes 90, the system timeout for an indefinite hold, so the assertion lapses;
    // re-creating it makes no lock calls because the lock was never let go.
    clock.sleep(91); // the owner did not refresh in time
    locks.calls.clear();
    locked->synchronize({labelledHold("build", std::nullopt)}, assertionsNow);
    EXPECT_TRUE(locks.calls.empty());

    // Dropping the adapter ends its share of the locks; its assertions lapse by their timeout.
    locked.reset();
    // The destructor releases the lock but not the assertion, which stays in the table until its
    // timeout.
    EXPECT_EQ(locks.calls, std::vector<std::string>{"release system"});
    EXPECT_EQ(systemCount(), 1u);
}

// The details name the first holds and count the rest, so that no list of holds makes the
// assertion's record too large to be held.
TEST_F(NativeAssertionsTest, DetailsNameTheFirstHoldsAndCountTheRest) {
    const auto holds = [](std::size_t count, const std::string& stem) {
        std::vector<Hold> made;
        for (std::size_t index = 0; index < count; ++index)
            made.push_back(labelledHold(stem + std::to_string(index), 600));
        return made;
    };
    // Every hold is passed as qualifying, since this calls details directly, outside synchronize.
    const auto detailsOf = [](const std::vector<Hold>& made) {
        std::vector<const Hold*> qualifying;
        for (const Hold& hold : made)
            qualifying.push_back(&hold);
        return NativeAssertions::details(qualifying);
    };
    // h0 to h19 joined by ", ": at most twenty labels are named before the rest are counted.
    std::string twenty;
    for (int index = 0; index < 20; ++index)
        twenty += (index ? ", h" : "h") + std::to_string(index);
    // With labels of 1000 bytes only four are named and the fifth counted, so here the size limit,
    // not the count of twenty, stops the list.
    const std::string long1000(1000, 'x');
    struct Case {
        const char* what;
        std::vector<Hold> holds;
        std::string details;
    };
    const std::vector<Case> cases{
        {"a few holds are all named", holds(3, "h"), "h0, h1, h2"},
        {"twenty holds are all named", holds(20, "h"), twenty},
        {"more are counted", holds(25, "h"), twenty + ", and 5 more"},
        {"long labels are named while they fit",
         {labelledHold(long1000, 60), labelledHold(long1000, 60), labelledHold(long1000, 60),
          labelledHold(long1000, 60), labelledHold(long1000, 60)},
         long1000 + ", " + long1000 + ", " + long1000 + ", " + long1000 + ", and 1 more"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detailsOf(c.holds), c.details) << c.what;

    // A label past the limit is cut at a character's start, in the details and the name.
    std::string huge;
    // Repeats a 2-byte and a 3-byte UTF-8 character until the label is three times the limit, so a
    // cut by bytes alone could land inside a character.
    while (huge.size() < 3 * NativeAssertions::maximumLabelBytes)
        huge += "\u00E9\u6F22";
    adapter.synchronize({labelledHold(huge, 600)}, assertionsNow);
    const auto name = (*held(systemType))["AssertName"].get<std::string>();
    const auto details = (*held(systemType))["Details"].get<std::string>();
    EXPECT_LE(details.size(), NativeAssertions::maximumLabelBytes);
    // The cut label ends with an ellipsis, which takes three bytes in UTF-8.
    EXPECT_EQ(details.substr(details.size() - 3), "\u2026");
    EXPECT_EQ(huge.compare(0, details.size() - 3, details, 0, details.size() - 3), 0);
    // The assertion name is the prefix followed by the same cut label.
    EXPECT_EQ(name, "Oculant: " + details);
}

TEST_F(NativeAssertionsTest, TwelveThousandHoldsAreStillHeld) {
    std::vector<Hold> holds;
    // Labels of more than 100 bytes, half of them display holds: 20 are named and the other 11,980
    // counted, so the details stay bounded however many holds there are.
    for (int index = 0; index < 12'000; ++index)
        holds.push_back(labelledHold("Nightly build of the whole tree, step " + std::to_string(index) + " of many " +
                                         std::string(60, 'x'),
                                     600, index % 2 == 0));
    ASSERT_NO_THROW(adapter.synchronize(holds, assertionsNow));
    EXPECT_EQ(adapter.activeTypes(), (std::set<std::string>{systemType, displayType}));
    EXPECT_EQ(systemCount(), 2u);
    const auto details = (*held(systemType))["Details"].get<std::string>();
    EXPECT_NE(details.find(holds[0].label), std::string::npos);
    EXPECT_TRUE(details.ends_with(", and 11980 more")) << details;
    // A refresh with the same long list keeps it held.
    ASSERT_NO_THROW(adapter.synchronize(holds, assertionsNow.adding(5)));
    EXPECT_EQ(systemCount(), 2u);
}
