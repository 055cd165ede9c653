/*
 * Checks SimulatedAudioObjects, which serves audio devices, the default output and property
 * listeners from a simulated audio-output fact stored as JSON under a simulated root. Tests write
 * the fact with SimulatedFacts::write and then query the objects. Listener blocks run through a
 * ManualExecutor, so a test must pump it to see notifications. changedProperties, the comparison
 * of two facts into changed selectors, is tested on its own.
 */
#include "OculantPlatform/Audio/SimulatedAudioObjects.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "support/ManualExecutor.h"
#include "support/FreshSimulatedMac.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

struct Simulated : FreshSimulatedMac {
    void write(const SimulatedAudioOutput& fact) const {
        SimulatedFacts::write(sim.path(), SimulatedAudioOutput::group, fact.toJSON());
    }
};

// A listener block that records the selectors it was told.
struct Recorder {
    std::vector<std::uint32_t> told;
    // The lambda captures this, so a Recorder must stay where it was made: a copy would hold the
    // same block, still appending to the original.
    AudioListenerBlock block = std::make_shared<const std::function<void(const std::vector<AudioPropertyAddress>&)>>(
        [this](const std::vector<AudioPropertyAddress>& addresses) {
            for (const auto& address : addresses)
                told.push_back(address.selector);
        });
};

} // namespace

TEST(SimulatedAudioObjects, ReadsTheFactAndFailsWithoutIt) {
    Simulated simulated;
    SimulatedAudioObjects objects(simulated.root());
    ManualClock clock;
    ManualExecutor executor(clock);
    Recorder recorder;
    // With no fact written yet, adding a listener fails and both queries give nothing.
    EXPECT_EQ(objects.addListener(AudioProperty::devices, executor, recorder.block), AudioObjectSource::badObjectStatus);
    EXPECT_FALSE(objects.devices() || objects.defaultOutputDevice());

    SimulatedAudioOutput fact;
    fact.devices = {{"speakers", "Speakers", true}, {"mic", std::nullopt, false}};
    fact.defaultUID = "speakers";
    simulated.write(fact);
    // The fact was written after the objects were made, so queries read the current fact, not one
    // loaded at construction.
    const auto ids = objects.devices();
    ASSERT_TRUE(ids);
    ASSERT_EQ(ids->size(), 2u);
    // IDs follow the list order, so the default "speakers" is the first ID.
    EXPECT_EQ(objects.defaultOutputDevice(), (*ids)[0]);
    EXPECT_EQ(objects.string((*ids)[0], AudioProperty::deviceUID), "speakers");
    // The mic, whose third field is false, counts zero output streams rather than giving no count.
    EXPECT_EQ(objects.outputStreamCount((*ids)[1]), 0u);
    EXPECT_FALSE(objects.string((*ids)[1], AudioProperty::objectName).has_value());
    // An ID that names no device gives no count at all.
    EXPECT_FALSE(objects.outputStreamCount(7).has_value());

    fact.defaultUID = "gone"; // a default the list does not hold is none
    simulated.write(fact);
    // 0 stands for no default device.
    EXPECT_EQ(objects.defaultOutputDevice(), 0u);
}

TEST(SimulatedAudioObjects, FactChangesFireTheirListeners) {
    Simulated simulated;
    SimulatedAudioOutput fact;
    fact.devices = {{"speakers", "Speakers", true}, {"headphones", "Headphones", true}};
    fact.defaultUID = "speakers";
    simulated.write(fact);

    SimulatedAudioObjects objects(simulated.root());
    ManualClock clock;
    ManualExecutor executor(clock);
    Recorder output, list, restart;
    // Success is reported as 0.
    ASSERT_EQ(objects.addListener(AudioProperty::defaultOutputDevice, executor, output.block), 0);
    ASSERT_EQ(objects.addListener(AudioProperty::devices, executor, list.block), 0);
    ASSERT_EQ(objects.addListener(AudioProperty::serviceRestarted, executor, restart.block), 0);

    fact.defaultUID = "headphones";
    simulated.write(fact);
    // Notifications arrive only when the executor runs; runPendingUntil keeps running it until the
    // predicate holds and reports whether it did.
    ASSERT_TRUE(executor.runPendingUntil([&] { return !output.told.empty(); }));
    // Changing only the default leaves the devices listener silent.
    EXPECT_TRUE(list.told.empty());

    fact.restarts = 1;
    simulated.write(fact);
    ASSERT_TRUE(executor.runPendingUntil([&] { return !restart.told.empty(); }));
    // The block receives the selector of the changed property.
    EXPECT_EQ(restart.told, std::vector<std::uint32_t>{AudioProperty::serviceRestarted});
    EXPECT_TRUE(list.told.empty());

    fact.devices.pop_back();
    simulated.write(fact);
    ASSERT_TRUE(executor.runPendingUntil([&] { return !list.told.empty(); }));

    // Removed listeners hear nothing more.
    EXPECT_EQ(objects.removeListener(AudioProperty::devices, executor, list.block), 0);
    // A block already removed is not found a second time.
    EXPECT_EQ(objects.removeListener(AudioProperty::devices, executor, list.block), AudioObjectSource::badObjectStatus);
    EXPECT_EQ(objects.removeListener(AudioProperty::defaultOutputDevice, executor, output.block), 0);
    EXPECT_EQ(objects.removeListener(AudioProperty::serviceRestarted, executor, restart.block), 0);
    const auto heard = list.told.size();
    fact.devices.clear();
    simulated.write(fact);
    executor.runPending();
    // With every listener removed, the devices change reaches none of them.
    EXPECT_EQ(list.told.size(), heard);
}

TEST(SimulatedAudioObjects, ChangedPropertiesInOrder) {
    SimulatedAudioOutput before;
    before.devices = {{"a", "A", true}};
    SimulatedAudioOutput after = before;
    // Identical facts give no changes.
    EXPECT_TRUE(SimulatedAudioObjects::changedProperties(before, after).empty());
    after.defaultUID = "a";
    after.devices[0].name = "Renamed";
    after.restarts = 3;
    // A rename counts as a devices change, and the three selectors come in this fixed order.
    EXPECT_EQ(SimulatedAudioObjects::changedProperties(before, after),
              (std::vector<std::uint32_t>{AudioProperty::defaultOutputDevice, AudioProperty::devices,
                                          AudioProperty::serviceRestarted}));
}
