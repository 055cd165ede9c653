/*
 * Tests of a publisher that turns a snapshot of holds into a record, writes it through a store in
 * a folder and calls a reload callback after each write. The fixture builds one publisher over a
 * fresh temporary folder and counts reloads, and the tests read the file back through a second
 * store over the same directory. They check that a record equal to the last one written is
 * skipped, that a blocked store logs only the first failure of each run of failures, and that the
 * live factory makes a publisher only for an exact set of identifiers and only with a store.
 */
#include "OculantServices/ControlCenter/AwakeControlPublisher.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// Each call draws a new random id, so two holds made here never share one; leaving out the expiry
// gives a hold with none, which the tests treat as indefinite.
Hold hold(const std::string& label, std::optional<double> expiry) {
    Hold h;
    h.id = UUID::random();
    h.label = label;
    if (expiry)
        h.expiry = Date{*expiry};
    return h;
}

// A publisher over a store in a fresh folder, counting reloads.
struct PublisherFixture {
    TempDir folder;
    std::filesystem::path directory = folder / "group/direct";
    std::filesystem::path file = directory / AwakeControlStateStore::fileName;
    int reloads = 0;
    // Declared after folder and directory so both exist before the publisher's store is built over
    // that path.
    AwakeControlPublisher publisher{AwakeControlStateStore(directory), 4242, [this] { ++reloads; }};

    // Makes every write fail: the store's parent folder is a regular file.
    void blockStore() {
        // Removing the whole group folder first clears whatever was written, so a plain file can
        // take its path and every later write fails.
        std::filesystem::remove_all(folder / "group");
        writeFile(folder / "group", "not a folder");
    }
    void unblockStore() { std::filesystem::remove(folder / "group"); }

    // The log lines the publisher writes while `publish` runs.
    std::string logOf(const EngineSnapshot& snapshot) {
        testing::internal::CaptureStderr();
        publisher.publish(snapshot);
        return testing::internal::GetCapturedStderr();
    }
};

const std::string failureLine = "com.tarnquill.oculant[control] error: Couldn't publish Control Center state: ";

} // namespace

TEST(AwakeControlPublisher, WritesAndReloadsOnlyWhenTheRecordChanges) {
    PublisherFixture f;
    const EngineSnapshot first{{hold("Build", 1000), hold("Tests", 2000)}, false};
    f.publisher.publish(first);
    ASSERT_TRUE(std::filesystem::exists(f.file));
    EXPECT_EQ(modeOf(f.file), 0600u);
    EXPECT_EQ(f.reloads, 1);
    const auto stored = AwakeControlStateStore(f.directory).read();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, AwakeControlState(first, 4242));
    EXPECT_EQ(f.publisher.lastPublished(), stored);

    // With the file gone, a call that writes would bring it back.
    std::filesystem::remove(f.file);
    // Neither the repeat nor the relabelled snapshot with a new hold id is written or reloaded, so
    // labels and ids are not part of what is compared.
    f.publisher.publish(first);
    EngineSnapshot relabelled = first;
    relabelled.holds[0].label = "Release build";
    relabelled.holds[1].id = UUID::random();
    f.publisher.publish(relabelled);
    EXPECT_FALSE(std::filesystem::exists(f.file));
    EXPECT_EQ(f.reloads, 1);

    // Each field of the record counts.
    const EngineSnapshot changes[] = {
        {{hold("Build", 1000), hold("Tests", 3000)}, false}, // latest expiry
        {{hold("Build", 1000), hold("Tests", 3000)}, true},  // paused
        {{hold("Build", 1000), hold("Open", std::nullopt)}, true}, // indefinite
        {{}, true},
    };
    // Starts at the one reload so far; each snapshot below differs from the one before it, so each
    // adds exactly one.
    int expected = 1;
    for (const auto& snapshot : changes) {
        f.publisher.publish(snapshot);
        EXPECT_EQ(f.reloads, ++expected);
        EXPECT_EQ(AwakeControlStateStore(f.directory).read(), AwakeControlState(snapshot, 4242));
    }
}

TEST(AwakeControlPublisher, LogsOneFailurePerRunOfFailures) {
    PublisherFixture f;
    f.blockStore();
    const EngineSnapshot a{{hold("A", 1000)}, false}, b{{hold("B", 2000)}, false}, c{{hold("C", 3000)}, false};

    const auto firstLog = f.logOf(a);
    // The first failure gives exactly one line, starting with the fixed prefix and followed by the
    // error.
    EXPECT_EQ(firstLog.rfind(failureLine, 0), 0u) << firstLog;
    EXPECT_EQ(std::count(firstLog.begin(), firstLog.end(), '\n'), 1);
    EXPECT_TRUE(f.publisher.reportedFailure());
    // Still failing, with the same record and with another: silent, nothing reloaded.
    EXPECT_EQ(f.logOf(a), "");
    EXPECT_EQ(f.logOf(b), "");
    EXPECT_EQ(f.reloads, 0);
    // A failed write never becomes the last published record, so the retry below still sees a
    // change.
    EXPECT_EQ(f.publisher.lastPublished(), std::nullopt);

    // The store works again: the record that failed is written now.
    f.unblockStore();
    // Record b failed earlier but is written now, silently, with one reload, and the failure flag
    // clears.
    EXPECT_EQ(f.logOf(b), "");
    EXPECT_EQ(f.reloads, 1);
    EXPECT_FALSE(f.publisher.reportedFailure());
    EXPECT_EQ(AwakeControlStateStore(f.directory).read(), AwakeControlState(b, 4242));

    // A new run of failures is logged again, once.
    f.blockStore();
    EXPECT_EQ(f.logOf(c).rfind(failureLine, 0), 0u);
    EXPECT_EQ(f.logOf(a), "");
    // A failure leaves the last written record in place.
    EXPECT_EQ(f.publisher.lastPublished(), AwakeControlState(b, 4242));
}

TEST(AwakeControlPublisher, LiveOnlyForTheApplicationsIdentifiersAndAStore) {
    PublisherFixture f;
    const auto makeStore = [&] { return std::optional(AwakeControlStateStore(f.directory)); };
    const auto noStore = [] { return std::optional<AwakeControlStateStore>(); };
    // Matching is exact: case, a trailing space, another suffix, an empty string and no identifier
    // each give no publisher, as does a missing store.
    const struct {
        std::optional<std::string_view> bundleID;
        bool withStore;
        bool publishes;
    } cases[] = {
        {"com.tarnquill.oculant", true, true},
        {"com.tarnquill.oculant.appstore", true, true},
        {"com.tarnquill.oculant", false, false},
        {"com.tarnquill.oculant.controls", true, false},
        {"com.tarnquill.oculant ", true, false},
        {"COM.TARNQUILL.OCULANT", true, false},
        {"", true, false},
        {std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        int reloads = 0;
        const auto publisher = AwakeControlPublisher::live(
            c.bundleID, c.withStore ? AwakeControlPublisher::MakeStore(makeStore) : noStore, [&] { ++reloads; });
        ASSERT_EQ(publisher != nullptr, c.publishes) << c.bundleID.value_or("(none)");
        if (!publisher)
            continue;
        EXPECT_EQ(publisher->store().directory(), f.directory);
        EXPECT_FALSE(publisher->lastPublished());
        publisher->publish(EngineSnapshot{{hold("A", std::nullopt)}, false});
        EXPECT_EQ(reloads, 1);
        // The live publisher records this process's id, unlike the fixed number the fixture
        // passes.
        EXPECT_EQ(AwakeControlStateStore(f.directory).read()->appPID, ::getpid());
        // Removed so the next case reads only what its own publisher wrote.
        std::filesystem::remove(f.file);
    }
}
