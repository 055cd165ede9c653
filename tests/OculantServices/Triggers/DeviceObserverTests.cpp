/*
 * Tests for the audio-output and USB observers and for how TriggerMonitor drives them, all on fake
 * sources over a manual clock and executor. Each observer is enabled and disabled, and it tags its
 * registrations with a generation that changes on every enable, disable and restart. A notice is
 * queued on the executor and only counts as a change once `runPending` delivers it, and only if
 * its generation is still current. The TriggerMonitor tests check that configured rules switch
 * each observer on, that `read` fills the audio and USB inputs only while the observer is
 * registered, and that `stop` releases everything.
 */
#include "OculantServices/Triggers/AudioOutputObserver.h"
#include "OculantServices/Triggers/TriggerMonitor.h"
#include "OculantServices/Triggers/USBDeviceObserver.h"
#include "support/FakeAudioObjects.h"
#include "support/FakeTriggerSources.h"
#include "support/FakeUSBRegistry.h"
#include "support/FreshSimulatedMac.h"
#include "support/ManualExecutor.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

using C = TriggerCriterion;

// An audio observer over fake hardware whose listener blocks run on a manual executor.
struct AudioFixture {
    FreshSimulatedMac simulated;
    ManualClock clock;
    ManualExecutor executor{clock};
    FakeAudioObjects audio;
    int changes = 0;
    // The add and remove functions bind each listener block to the manual executor, so a fired
    // property reaches `changes` only when the test runs pending work.
    std::shared_ptr<AudioOutputObserver> observer = AudioOutputObserver::create(
        [this] { ++changes; },
        [this](std::uint32_t selector, const AudioListenerBlock& block) {
            return audio.addListener(selector, executor, block);
        },
        [this](std::uint32_t selector, const AudioListenerBlock& block) {
            return audio.removeListener(selector, executor, block);
        });

    // Listed in the order `liveSelectors` is compared against: default output, device list,
    // service restart.
    std::vector<std::uint32_t> allThree() const {
        return {AudioProperty::defaultOutputDevice, AudioProperty::devices, AudioProperty::serviceRestarted};
    }
};

struct USBFixture {
    FreshSimulatedMac simulated;
    ManualClock clock;
    ManualExecutor executor{clock};
    FakeUSBRegistry registry;
    int changes = 0;
    // The subscribe function hands the registry the executor, so a registry notice is likewise
    // queued until `runPending`.
    std::shared_ptr<USBDeviceObserver> observer = USBDeviceObserver::create(
        [this] { ++changes; }, [this](std::function<void()> handler) { return registry.subscribe(executor, handler); });
};

} // namespace

TEST(AudioOutputObserver, EnablingRegistersTheThreeListenersOnce) {
    AudioFixture f;
    EXPECT_FALSE(f.observer->observing());
    f.observer->setEnabled(true);
    // The second enable finds the listeners already live and registers nothing, so the count stays
    // at three.
    f.observer->setEnabled(true);
    EXPECT_EQ(f.audio.registrations, 3);
    EXPECT_EQ(f.audio.liveSelectors(), f.allThree());
    EXPECT_TRUE(f.observer->observing());

    f.audio.fire(AudioProperty::defaultOutputDevice);
    f.audio.fire(AudioProperty::devices);
    // Two fired properties give two changes, one per delivered block.
    f.executor.runPending();
    EXPECT_EQ(f.changes, 2);

    f.observer->setEnabled(false);
    EXPECT_TRUE(f.audio.live.empty());
    EXPECT_EQ(f.audio.removals, 3);
    EXPECT_FALSE(f.observer->observing());
}

TEST(AudioOutputObserver, AFailedRegistrationRemovesTheOthersAndALaterEnableTriesAgain) {
    AudioFixture f;
    // Makes the second of the three registrations fail, so only the first one has to be taken
    // back.
    f.audio.failingRegistration = 1; // 'dev#'
    f.observer->setEnabled(true);
    EXPECT_FALSE(f.observer->observing());
    EXPECT_TRUE(f.audio.live.empty());
    // Only `defaultOutputDevice` had been registered before the failure, so exactly one removal
    // undoes it.
    ASSERT_EQ(f.audio.removed.size(), 1u);
    EXPECT_EQ(f.audio.removed[0].selector, AudioProperty::defaultOutputDevice);
    // The removed first listener is stale from then on.
    f.audio.fireRemoved(AudioProperty::defaultOutputDevice);
    f.executor.runPending();
    EXPECT_EQ(f.changes, 0);

    f.observer->setEnabled(true);
    // Two attempts from the failed enable (one success, one failure) plus three fresh ones give
    // five.
    EXPECT_EQ(f.audio.registrations, 5);
    EXPECT_EQ(f.audio.liveSelectors(), f.allThree());
}

TEST(AudioOutputObserver, ARestartRegistersAgainUnderANewGenerationAndTellsOnce) {
    AudioFixture f;
    f.observer->setEnabled(true);
    const UUID before = f.observer->generation();
    const auto firstBlocks = f.audio.live;

    // A service restart is itself a change: it counts once and re-registers all three listeners
    // under a new generation.
    f.audio.fire(AudioProperty::serviceRestarted);
    f.executor.runPending();
    EXPECT_EQ(f.changes, 1);
    EXPECT_NE(f.observer->generation(), before);
    // Three from the enable plus three after the restart give six.
    EXPECT_EQ(f.audio.registrations, 6);
    EXPECT_EQ(f.audio.liveSelectors(), f.allThree());
    // Every new block differs from every old one, so an old block's generation can no longer
    // match.
    for (const auto& listener : f.audio.live)
        for (const auto& old : firstBlocks)
            EXPECT_NE(listener.block, old.block);

    // A notice the old listeners still had under way reaches nothing.
    f.audio.fireRemoved(AudioProperty::devices);
    f.audio.fireRemoved(AudioProperty::serviceRestarted);
    f.executor.runPending();
    EXPECT_EQ(f.changes, 1);
    EXPECT_EQ(f.audio.registrations, 6);
}

TEST(AudioOutputObserver, StaleBlocksNeverReachChanged) {
    AudioFixture f;
    f.observer->setEnabled(true);
    // Queued before a stop, delivered after it.
    f.audio.fire(AudioProperty::devices);
    // `stop` takes a new generation before the queued block runs, so that block is dropped.
    f.observer->stop();
    f.executor.runPending();
    EXPECT_EQ(f.changes, 0);

    // An earlier enable's block after a new enable.
    f.observer->setEnabled(true);
    // The block being fired belongs to the earlier enable's generation, not to the current one.
    f.audio.fireRemoved(AudioProperty::devices);
    f.executor.runPending();
    EXPECT_EQ(f.changes, 0);

    // A block that outlives its observer.
    f.audio.fire(AudioProperty::defaultOutputDevice);
    f.observer.reset();
    // Dropping the last shared pointer removes the listeners, and the already-queued block finds
    // no observer.
    EXPECT_TRUE(f.audio.live.empty()); // released observers stop
    f.executor.runPending();
    EXPECT_EQ(f.changes, 0);
}

TEST(USBDeviceObserver, SubscribesOnceAndDropsStaleNotices) {
    USBFixture f;
    f.observer->setEnabled(true);
    f.observer->setEnabled(true);
    EXPECT_EQ(f.registry.subscriptions.size(), 1u);
    // The second enable sees the live subscription and does not subscribe again.
    EXPECT_TRUE(f.observer->subscribed());
    f.registry.notice();
    f.executor.runPending();
    EXPECT_EQ(f.changes, 1);

    // A notice queued before the disable does nothing after it.
    f.registry.notice();
    f.observer->setEnabled(false);
    EXPECT_EQ(f.registry.liveSubscriptions(), 0);
    f.executor.runPending();
    EXPECT_EQ(f.changes, 1);

    // Disabling when unsubscribed only takes a new generation.
    const UUID generation = f.observer->generation();
    f.observer->setEnabled(false);
    // Taking a new generation even when nothing is subscribed makes sure any notice still in
    // flight turns stale.
    EXPECT_NE(f.observer->generation(), generation);

    // Nor does an earlier subscription's notice after a new one.
    f.observer->setEnabled(true);
    f.registry.noticeCancelled();
    f.executor.runPending();
    EXPECT_EQ(f.changes, 1);
    f.registry.notice();
    f.executor.runPending();
    EXPECT_EQ(f.changes, 2);
}

TEST(USBDeviceObserver, AFailedSubscriptionIsTriedAgain) {
    USBFixture f;
    // With subscribing failing, `subscribed()` stays false, so the next enable tries again.
    f.registry.failSubscribing = true;
    f.observer->setEnabled(true);
    EXPECT_FALSE(f.observer->subscribed());
    f.registry.failSubscribing = false;
    f.observer->setEnabled(true);
    EXPECT_TRUE(f.observer->subscribed());
    EXPECT_EQ(f.registry.liveSubscriptions(), 1);
}

TEST(TriggerMonitor, AudioAndUSBInputsFollowTheirObservers) {
    FreshSimulatedMac simulated;
    ManualClock clock;
    ManualExecutor executor{clock};
    auto sources = std::make_shared<FakeTriggerSources>();
    int changes = 0;
    // The arguments are the executor, the clock, the sources, a power reader that returns a
    // default state, and a change callback that counts.
    auto monitor = TriggerMonitor::create(executor, clock, sources, [] { return PowerState{}; }, [&] { ++changes; });
    // Device 100 carries the UID "BuiltInSpeakers", and making it the default is what
    // `audioOutputUID` resolves to.
    sources->audio.deviceList = {{{100, {"BuiltInSpeakers", "Speakers", 1}}}};
    sources->audio.defaultDevice = 100;
    sources->usb.entries = std::vector<JSON>{JSON{{"idVendor", 0x046d}, {"idProduct", 0xc52b}, {"kUSBSerialNumberString", "ABC"}},
                                             JSON{{"idVendor", 0}, {"idProduct", 1}}};

    // Not needed: nothing observed, nothing read.
    monitor->configure({TriggerRule("Rule", {C::CPU{50, true}})});
    EXPECT_TRUE(sources->audio.live.empty());
    EXPECT_TRUE(sources->usb.subscriptions.empty());
    auto inputs = monitor->read();
    EXPECT_FALSE(inputs.audioOutputUID || inputs.usbDevices);

    monitor->configure({TriggerRule("Rule", {C::AudioOutput{"BuiltInSpeakers", "Speakers"},
                                             C::USB{{0x046d, 0xc52b, std::nullopt}, "Receiver"}})});
    inputs = monitor->read();
    EXPECT_EQ(inputs.audioOutputUID, "BuiltInSpeakers");
    // The serial "ABC" comes from the registry entry even though the rule's USB criterion leaves
    // the serial unset.
    EXPECT_EQ(inputs.usbDevices, (std::set<USBDeviceIdentity>{{0x046d, 0xc52b, "ABC"}}));

    // Each observer's notice is one change, on the executor.
    sources->audio.fire(AudioProperty::defaultOutputDevice);
    sources->usb.notice();
    executor.runPending();
    // One audio notice and one USB notice give two changes, delivered only by `runPending`.
    EXPECT_EQ(changes, 2);

    // A default output of 0 (none) and a failed registry lookup leave the inputs absent.
    sources->audio.defaultDevice = 0;
    sources->usb.entries.reset();
    inputs = monitor->read();
    EXPECT_FALSE(inputs.audioOutputUID || inputs.usbDevices);

    // After `stop` both observers are released, so notices through the removed listener and the
    // cancelled subscription change nothing.
    monitor->stop();
    EXPECT_TRUE(sources->audio.live.empty());
    EXPECT_EQ(sources->usb.liveSubscriptions(), 0);
    sources->audio.fireRemoved(AudioProperty::devices);
    sources->usb.noticeCancelled();
    executor.runPending();
    EXPECT_EQ(changes, 2);
}

TEST(TriggerMonitor, AudioAndUSBInputsStayAbsentWhileTheirObserversCannotRegister) {
    FreshSimulatedMac simulated;
    ManualClock clock;
    ManualExecutor executor{clock};
    auto sources = std::make_shared<FakeTriggerSources>();
    auto monitor = TriggerMonitor::create(executor, clock, sources, [] { return PowerState{}; }, [] {});
    sources->audio.deviceList = {{{100, {"BuiltInSpeakers", "Speakers", 1}}}};
    sources->audio.defaultDevice = 100;
    sources->audio.failingRegistration = 2;
    sources->usb.entries = std::vector<JSON>{};
    sources->usb.failSubscribing = true;
    const std::vector<TriggerRule> rules{TriggerRule(
        "Rule", {C::AudioOutput{"BuiltInSpeakers", "Speakers"}, C::USB{{0x046d, 0xc52b, std::nullopt}, "Receiver"}})};
    monitor->configure(rules);
    auto inputs = monitor->read();
    // While neither observer is registered, both inputs stay absent even though a rule asks for
    // them and the sources hold data.
    EXPECT_FALSE(inputs.audioOutputUID || inputs.usbDevices);

    // The next configure tries again.
    sources->usb.failSubscribing = false;
    monitor->configure(rules);
    inputs = monitor->read();
    EXPECT_EQ(inputs.audioOutputUID, "BuiltInSpeakers");
    // A present empty set, because the registry lookup succeeded with no entries.
    EXPECT_EQ(inputs.usbDevices, std::set<USBDeviceIdentity>{});
    monitor->stop();
}
