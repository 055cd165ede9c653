/*
 * Tests SimulatedFactEvents, which watches a root's facts folder for the files of the groups it is
 * given. It offers a descriptor for poll, and drain() consumes everything pending and says whether
 * any of it touched a watched group's file. The first test covers writes in place, atomic
 * replacement, removal and renames in both directions, and shows that unwatched or outside files
 * are ignored. The other two cover a burst of writes drained at once, and a facts folder created,
 * deleted and recreated after the watcher was made.
 */
#include "OculantPlatform/Simulation/SimulatedFactEvents.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedPower.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>

using namespace oculant;
using oculant::test::TempDir;
using oculant::test::writeFile;

namespace fs = std::filesystem;

namespace {

// The two power groups; lid.json and other names are outside them.
const std::vector<std::string_view> powerGroups{SimulatedPowerSource::group, SimulatedLowPowerMode::group};

// Whether the source's descriptor is ready, then what one drain says.
bool readyAndConcerned(SimulatedFactEvents& events) {
    // A timeout of 0 makes poll a check that never blocks; when nothing is ready, drain() is not
    // called.
    pollfd fd{events.descriptor(), POLLIN, 0};
    if (::poll(&fd, 1, 0) != 1)
        return false;
    return events.drain();
}

} // namespace

TEST(SimulatedFactEvents, HearsEveryWayAWatchedFactFileChanges) {
    TempDir root;
    const fs::path facts = SimulatedFacts::directory(root.path());
    const fs::path power = SimulatedFacts::file(root.path(), SimulatedPowerSource::group);
    // The file exists before the watcher does.
    writeFile(power, "{}");
    SimulatedFactEvents events(root.path(), powerGroups);
    ASSERT_GE(events.descriptor(), 0);
    // What happened before construction is not reported.
    EXPECT_FALSE(readyAndConcerned(events));

    struct Step {
        const char* name;
        std::function<void()> change;
        bool concerned;
    };
    const Step steps[] = {
        {"written in place", [&] { writeFile(power, "{\"source\":\"ac\"}"); }, true},
        {"written atomically (renamed over)",
         [&] {
             // Per the step's name, this write replaces the file by renaming over it, rather than
             // writing in place.
             SimulatedFacts::write(root.path(), SimulatedLowPowerMode::group,
                                   SimulatedLowPowerMode{true}.toJSON());
         },
         true},
        {"removed", [&] { fs::remove(power); }, true},
        {"renamed into place",
         [&] {
             // The staging name is not a watched file, so only the rename onto the power file
             // should count.
             writeFile(facts / "staging", "{}");
             fs::rename(facts / "staging", power);
         },
         true},
        {"renamed away", [&] { fs::rename(power, facts / "power-source.old"); }, true},
        {"an unwatched fact", [&] { writeFile(facts / "lid.json", "{}"); }, false},
        {"a file outside facts/", [&] { writeFile(root / "power-source.json", "{}"); }, false},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(readyAndConcerned(events), step.concerned) << step.name;
        // A second drain right away reports nothing, showing one drain takes all of a step's
        // events.
        EXPECT_FALSE(events.drain()) << step.name << ": nothing left after the drain";
    }
}

TEST(SimulatedFactEvents, BurstIsDrainedAsOne) {
    TempDir root;
    writeFile(SimulatedFacts::file(root.path(), SimulatedLowPowerMode::group), "{}");
    SimulatedFactEvents events(root.path(), powerGroups);
    // 50 atomic writes alternating true and false, with no drain in between.
    for (int i = 0; i < 50; ++i)
        SimulatedFacts::write(root.path(), SimulatedLowPowerMode::group,
                              SimulatedLowPowerMode{i % 2 == 0}.toJSON());
    EXPECT_TRUE(readyAndConcerned(events));
    // The one drain took the whole burst, so the descriptor is no longer ready.
    EXPECT_FALSE(readyAndConcerned(events));
}

TEST(SimulatedFactEvents, FollowsAFactsFolderLaidOutLaterOrAgain) {
    TempDir root;
    // Made while the root has no facts folder, yet it still gets a working descriptor.
    SimulatedFactEvents events(root.path(), powerGroups);
    ASSERT_GE(events.descriptor(), 0);

    // No facts/ yet: its creation counts, and files in it are heard from then on.
    fs::create_directory(SimulatedFacts::directory(root.path()));
    EXPECT_TRUE(readyAndConcerned(events));
    SimulatedFacts::write(root.path(), SimulatedPowerSource::group, SimulatedPowerSource{}.toJSON());
    EXPECT_TRUE(readyAndConcerned(events));

    // Removed and laid out again (as a fresh `oculant-sim init` over a deleted folder would).
    fs::remove_all(SimulatedFacts::directory(root.path()));
    // Deleting the folder counts, and so does making it again, and then writes inside the new
    // folder are heard.
    EXPECT_TRUE(readyAndConcerned(events));
    fs::create_directory(SimulatedFacts::directory(root.path()));
    EXPECT_TRUE(readyAndConcerned(events));
    SimulatedFacts::write(root.path(), SimulatedPowerSource::group, SimulatedPowerSource{}.toJSON());
    EXPECT_TRUE(readyAndConcerned(events));
}
