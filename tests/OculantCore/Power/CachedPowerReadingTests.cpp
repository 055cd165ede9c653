/*
 * Tests that CachedPowerReading returns a kept power reading only while no watched simulated fact
 * has changed, and calls its reader again after each change. Each test builds a CachedPowerReading
 * around readNow, which counts calls into SystemPower::read over a temporary simulated root and an
 * empty Linux fixture tree, so the count shows whether a read was served from what was kept.
 * Notices of changes are taken either by the reads themselves or by a ChangeNoticeSource from
 * loopNotices, whose drain must run before a read for a change to be seen. The fixture starts each
 * test with a battery at 80% and Low Power Mode off.
 */
#include "OculantCore/Power/CachedPowerReading.h"
#include "OculantCore/Power/SystemPower.h"
#include "OculantPlatform/PowerManagement/ChangeNoticeSource.h"
#include "OculantPlatform/PowerManagement/PowerSources.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedPower.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace oculant;
using oculant::test::ScopedEnvironment;
using oculant::test::TempDir;
using oculant::test::writeFile;

namespace fs = std::filesystem;

namespace {

// Builds a simulated source on battery at the given percent; the second Battery field is false for
// every battery these tests make.
SimulatedPowerSource batterySource(int percent) {
    return SimulatedPowerSource{SimulatedPowerSource::Source::battery, SimulatedPowerSource::Battery{percent, false}};
}

class CachedPowerReadingTest : public ::testing::Test {
  protected:
    CachedPowerReadingTest() {
        // The power_supply directory is created but left empty, and platform_profile is never
        // written, so the Linux side always has a tree to look at and nothing in it.
        fs::create_directories(linux.powerSupply);
        // Both watched facts exist before any cache is made, so the first reading can come wholly
        // from the simulated Mac and be kept.
        SimulatedFacts::write(root.path(), SimulatedPowerSource::group, batterySource(80).toJSON());
        SimulatedFacts::write(root.path(), SimulatedLowPowerMode::group, SimulatedLowPowerMode{false}.toJSON());
    }

    // The reading itself, counted; the Linux sources are an empty fixture tree.
    PowerState readNow() {
        ++reads;
        return SystemPower::read(root.path(), linux);
    }

    void readsAfreshAfterEveryChange(bool loopTakesNotices);

    TempDir root;
    TempDir host;
    PowerFactPaths linux{host / "power_supply", host / "platform_profile"};
    // Tests compare this count before and after cached->read() to tell a kept reading (no change)
    // from a fresh one (one more).
    int reads = 0;
};

} // namespace

// After every way the power facts can change, the next reading is the files' own; it is kept
// only while nothing changed and both facts come from the simulated Mac. Run with the reads taking
// the notices, and with an event loop taking them (its look comes between the change and the read).
TEST_F(CachedPowerReadingTest, ReadsAfreshAfterEveryChangeAndOnlyThen) {
    // The same steps run twice: first with each read taking the notices, then with a loop source
    // whose drain runs before each read.
    for (const bool loopTakesNotices : {false, true})
        readsAfreshAfterEveryChange(loopTakesNotices);
}

void CachedPowerReadingTest::readsAfreshAfterEveryChange(bool loopTakesNotices) {
    SCOPED_TRACE(loopTakesNotices ? "the loop takes the notices" : "reads take the notices");
    // Each round starts from the fixture's layout.
    fs::remove_all(root / "old");
    // The first round ends with the battery at 13%, so the facts are rewritten to the fixture's
    // 80% before a new cache is built.
    SimulatedFacts::write(root.path(), SimulatedPowerSource::group, batterySource(80).toJSON());
    SimulatedFacts::write(root.path(), SimulatedLowPowerMode::group, SimulatedLowPowerMode{false}.toJSON());
    // Held by shared_ptr because loopNotices takes the cache as a shared pointer.
    auto cached = std::make_shared<CachedPowerReading>([this] { return readNow(); }, root.path());
    std::unique_ptr<ChangeNoticeSource> notices;
    if (loopTakesNotices) {
        notices = CachedPowerReading::loopNotices(cached);
        ASSERT_NE(notices, nullptr);
    }
    const fs::path facts = SimulatedFacts::directory(root.path());
    const fs::path power = SimulatedFacts::file(root.path(), SimulatedPowerSource::group);
    struct Step {
        const char* name;
        std::function<void()> change;
        bool readsAgain;
    };
    // Each step makes one change, then one read; readsAgain says whether that read must call
    // readNow. The expected value comes from SystemPower::read directly, which does not move the
    // count.
    const Step steps[] = {
        {"first reading", [] {}, true},
        {"nothing changed", [] {}, false},
        {"battery written atomically",
         [&] { SimulatedFacts::write(root.path(), SimulatedPowerSource::group, batterySource(40).toJSON()); }, true},
        {"Low Power Mode written in place",
         [&] { writeFile(SimulatedFacts::file(root.path(), SimulatedLowPowerMode::group), R"({"enabled":true})"); },
         true},
        {"an unwatched fact", [&] { writeFile(facts / "lid.json", "{}"); }, false},
        {"power source removed: Linux answers", [&] { fs::remove(power); }, true},
        {"a reading with Linux in it is not kept", [] {}, true},
        {"power source back", [&] { SimulatedFacts::write(root.path(), SimulatedPowerSource::group, batterySource(10).toJSON()); },
         true},
        {"kept again", [] {}, false},
        {"facts laid out again",
         [&] {
             // The watched folder itself is deleted and recreated, so the cache must follow the
             // new directory rather than the one it first saw.
             fs::remove_all(facts);
             SimulatedFacts::write(root.path(), SimulatedPowerSource::group, batterySource(55).toJSON());
             SimulatedFacts::write(root.path(), SimulatedLowPowerMode::group, SimulatedLowPowerMode{false}.toJSON());
         },
         true},
        {"kept in the new folder", [] {}, false},
        {"battery changed in the new folder",
         [&] { SimulatedFacts::write(root.path(), SimulatedPowerSource::group, batterySource(56).toJSON()); }, true},
        {"facts folder swapped for another",
         [&] {
             // A full copy with a 12% battery is built beside the facts, then the two are swapped
             // by renames, so a different directory now sits at the facts path.
             fs::create_directory(root / "other");
             fs::copy(facts, root / "other", fs::copy_options::recursive);
             writeFile(root / "other" / power.filename(), batterySource(12).toJSON().dump());
             fs::rename(facts, root / "old");
             fs::rename(root / "other", facts);
         },
         true},
        {"kept in the swapped-in folder", [] {}, false},
        {"battery changed in the swapped-in folder",
         [&] { SimulatedFacts::write(root.path(), SimulatedPowerSource::group, batterySource(13).toJSON()); }, true},
    };
    for (const Step& step : steps) {
        step.change();
        if (notices)
            notices->drain();
        // Taken after drain, so only cached->read() itself can raise the count.
        const int before = reads;
        EXPECT_EQ(cached->read(), SystemPower::read(root.path(), linux)) << step.name;
        EXPECT_EQ(reads > before, step.readsAgain) << step.name;
    }
}

// With the loop taking the notices a read takes none: the kept reading stands until the loop's
// look, which alone makes the next read take the files afresh. Once the loop lets go of them,
// reads take them again.
TEST_F(CachedPowerReadingTest, TheLoopsLookAloneMarksTheReadingStaleWhileItTakesTheNotices) {
    auto cached = std::make_shared<CachedPowerReading>([this] { return readNow(); }, root.path());
    auto notices = CachedPowerReading::loopNotices(cached);
    ASSERT_NE(notices, nullptr);
    // A loop needs a valid descriptor to wait on for notices.
    EXPECT_GE(notices->descriptor(), 0);
    EXPECT_EQ(cached->read().batteryPercent, 80);
    // drain reports whether it took any notice; nothing was written since the first read.
    EXPECT_FALSE(notices->drain()); // nothing changed

    SimulatedFacts::write(root.path(), SimulatedPowerSource::group, batterySource(40).toJSON());
    // The change is already on disk, yet the kept 80 comes back and reads stays 1, because only
    // drain marks the reading stale while the loop takes the notices.
    EXPECT_EQ(cached->read().batteryPercent, 80) << "read before the loop looked";
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(notices->drain());
    EXPECT_EQ(cached->read().batteryPercent, 40);
    EXPECT_EQ(reads, 2);

    // Destroying the source hands notices back to the reads: the write to 20 is seen by the next
    // read and the one after is kept, so reads goes from 2 to 3.
    notices.reset();
    SimulatedFacts::write(root.path(), SimulatedPowerSource::group, batterySource(20).toJSON());
    EXPECT_EQ(cached->read().batteryPercent, 20);
    EXPECT_EQ(cached->read().batteryPercent, 20);
    EXPECT_EQ(reads, 3);

    // A cache with no simulated root has nothing to watch, so loopNotices gives nullptr.
    EXPECT_EQ(CachedPowerReading::loopNotices(std::make_shared<CachedPowerReading>([this] { return readNow(); },
                                                                                   std::nullopt)),
              nullptr);
}

TEST_F(CachedPowerReadingTest, NothingIsKeptWithoutASimulatedMacOrOnceItsRootMoved) {
    // Without a simulated root every read calls the reader: two reads, two calls.
    CachedPowerReading linuxOnly([this] { return readNow(); }, std::nullopt);
    linuxOnly.read();
    linuxOnly.read();
    EXPECT_EQ(reads, 2);

    // With a root the second read is kept, so only one more call is made and reads is 3.
    CachedPowerReading cached([this] { return readNow(); }, root.path());
    cached.read();
    cached.read();
    EXPECT_EQ(reads, 3);
    // What now lies at the root's path is not watched: every reading is taken afresh.
    const fs::path moved = host / "moved";
    // The root is moved aside and a copy put at its path; what is watched moved with the rename,
    // so writes at the path bring no notice and each of the two reads calls the reader, taking
    // reads from 3 to 5.
    fs::rename(root.path(), moved);
    fs::create_directory(root.path());
    fs::copy(moved, root.path(), fs::copy_options::recursive);
    for (const int percent : {30, 31}) {
        SimulatedFacts::write(root.path(), SimulatedPowerSource::group, batterySource(percent).toJSON());
        EXPECT_EQ(cached.read().batteryPercent, percent);
    }
    EXPECT_EQ(reads, 5);
}
