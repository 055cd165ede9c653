/*
 * Tests NativeFeedbackSounds against a fake device whose streams block in play until stopped, so
 * each test can read the exact order of open, play, stop and close events from one shared log. The
 * fixture writes silent bundled WAV files whose lengths and rates fix the sample counts the events
 * show. Custom sounds are written into the state folder under a fresh id. The last test drives the
 * real ALSA layer through a file-backed null device, then through a configuration that defines no
 * default device.
 */
#include "OculantUI/Feedback/AlsaSoundOutput.h"
#include "OculantUI/Feedback/NativeFeedbackSounds.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"
#include "support/ScopedEnvironment.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace oculant;
using namespace oculant::test;

namespace {

// A sound device that plays each sound until it is stopped, and records what happened:
// "open <rate> <channels>", "play <n> <samples>", "stop <n>", "close <n>" (n counts streams
// from 1). With `busy` set, a stopped stream keeps the device until release() is called.
class FakeSoundOutput final : public SoundDeviceOpening {
public:
    // State shared by the fixture, the device and every stream through shared_ptr; the mutex
    // guards the event log, and changed wakes both blocked streams and waiters.
    struct Shared {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::vector<std::string> events;
        // While true, a stopped stream stays inside play, so its destructor, and with it the
        // "close" event, is held back until release().
        bool busy = false;
        // Makes open fail, standing in for a device that cannot take the sound.
        bool refuse = false;
        int streams = 0;

        void add(std::string event) {
            std::lock_guard lock(mutex);
            events.push_back(std::move(event));
            changed.notify_all();
        }
    };

    explicit FakeSoundOutput(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    // A refused open returns before numbering or logging, so it leaves no event and uses no stream
    // number.
    std::unique_ptr<SamplePlaying> open(std::uint32_t rate, std::uint16_t channels) override {
        if (m_shared->refuse)
            return nullptr;
        int number = 0;
        {
            std::lock_guard lock(m_shared->mutex);
            // Numbered under the lock, so the first stream is 1 and each later open takes the next
            // number.
            number = ++m_shared->streams;
        }
        m_shared->add("open " + std::to_string(rate) + " " + std::to_string(channels));
        return std::make_unique<Stream>(m_shared, number);
    }

private:
    class Stream final : public SamplePlaying {
    public:
        Stream(std::shared_ptr<Shared> shared, int number) : m_shared(std::move(shared)), m_number(number) {}
        ~Stream() override { m_shared->add("close " + std::to_string(m_number)); }

        bool play(std::span<const float> samples, std::stop_token stop) override {
            m_shared->add("play " + std::to_string(m_number) + " " + std::to_string(samples.size()));
            std::unique_lock lock(m_shared->mutex);
            // The predicate is never true, so this wait ends only once the stop token is
            // requested.
            m_shared->changed.wait(lock, stop, [] { return false; });
            // Pushed directly rather than through add(), which would lock the mutex this thread
            // already holds.
            m_shared->events.push_back("stop " + std::to_string(m_number));
            // With busy set, play does not return after the stop until release() clears busy and
            // notifies.
            m_shared->changed.wait(lock, [&] { return !m_shared->busy; });
            return true;
        }

    private:
        std::shared_ptr<Shared> m_shared;
        int m_number;
    };

    std::shared_ptr<Shared> m_shared;
};

class NativeFeedbackSoundsTest : public testing::Test {
protected:
    NativeFeedbackSoundsTest() {
        writeFile(bundle / "Sounds/awake.wav", WaveFile::silence(0.5));
        writeFile(bundle / "Sounds/rest.wav", WaveFile::silence(0.25, 16000));
        writeFile(bundle / "Sounds/extend.wav", WaveFile::silence(0.1));
        writeFile(bundle / "Sounds/alert.wav", WaveFile::silence(0.2));
    }

    // Stores the bytes as the file for a new id, so playing the returned sound decodes exactly
    // these bytes.
    FeedbackSound custom(const std::string& bytes) {
        const UUID id = UUID::random();
        writeFileAtomically(state.path() / "sounds" / (id.string() + ".sound"), bytes);
        return FeedbackSound::custom(id, "Mine");
    }

    std::vector<std::string> events() {
        std::lock_guard lock(device->mutex);
        return device->events;
    }
    bool eventually(const std::string& event) {
        // Requires exactly one match, so an event logged twice also fails the wait.
        return waitFor([&] { return std::ranges::count(events(), event) == 1; }, 30);
    }
    void release() {
        std::lock_guard lock(device->mutex);
        device->busy = false;
        device->changed.notify_all();
    }

    ScopedEnvironment environment;
    TempDir state, simRoot, resources;
    std::filesystem::path bundle = resources.path() / "Oculant_OculantUI.bundle";
    std::shared_ptr<FakeSoundOutput::Shared> device = std::make_shared<FakeSoundOutput::Shared>();
    // Declared after the temp folders and the device state, so those are built before it and
    // outlive it.
    NativeFeedbackSounds sounds{FeedbackSoundStore(state.path(), bundle), std::make_unique<FakeSoundOutput>(device)};
};

// Returns the message of any std::exception, or "no failure", so a mismatch prints the actual
// text.
std::string failureText(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

} // namespace

TEST_F(NativeFeedbackSoundsTest, EachSoundCutsOffTheOneBefore) {
    sounds.play(FeedbackSound::awake());
    // awake.wav is 0.5 s of mono at 8000 Hz: 0.5 × 8000 = 4000 samples on stream 1.
    ASSERT_TRUE(eventually("play 1 4000"));
    sounds.play(FeedbackSound::rest());
    // rest.wav is 0.25 s at 16000 Hz, so again 4000 samples, now on a second stream.
    ASSERT_TRUE(eventually("play 2 4000"));
    // The first sound was stopped and its device closed before the second opened.
    EXPECT_EQ(events(), (std::vector<std::string>{"open 8000 1", "play 1 4000", "stop 1", "close 1", "open 16000 1",
                                                  "play 2 4000"}));
    sounds.playAlert();
    // The alert is 0.2 s × 8000 Hz = 1600 samples on stream 3.
    EXPECT_TRUE(eventually("play 3 1600"));
    // Switching to the alert closed stream 2 exactly once.
    EXPECT_EQ(std::ranges::count(events(), "close 2"), 1);

    sounds.stop();
    EXPECT_TRUE(eventually("close 3"));
}

TEST_F(NativeFeedbackSoundsTest, StopReturnsWhileTheDeviceIsStillBusy) {
    device->busy = true;
    sounds.play(FeedbackSound::extended());
    ASSERT_TRUE(eventually("play 1 800"));
    sounds.stop(); // would never return if it waited for the busy device
    ASSERT_TRUE(eventually("stop 1"));
    // The busy stream is stopped but not yet destroyed, so nothing is closed.
    EXPECT_EQ(std::ranges::count(events(), "close 1"), 0);
    release();
    EXPECT_TRUE(eventually("close 1"));
}

TEST_F(NativeFeedbackSoundsTest, FailuresAndWhatKeepsPlaying) {
    const FeedbackSound notAudio = custom("this is not a sound at all");
    const FeedbackSound noChannels = custom(WaveFile::make(1, 0, 8000, 16, std::string(64, '\0')).bytes());
    // No file is written for this id, so playing it fails with a FileError.
    const FeedbackSound gone = FeedbackSound::custom(UUID::random(), "Gone");

    sounds.play(FeedbackSound::awake());
    ASSERT_TRUE(eventually("play 1 4000"));
    // Undecodable bytes and a missing file leave the playing sound alone.
    EXPECT_EQ(failureText([&] { sounds.play(notAudio); }), FeedbackSoundPlaying::decodeFailedText);
    EXPECT_EQ(failureText([&] { sounds.play(noChannels); }), FeedbackSoundPlaying::decodeFailedText);
    EXPECT_THROW(sounds.play(gone), FileError);
    // So does a stored sound of a rate or channel count the device cannot play, in words.
    for (const auto& [rate, channels] : std::vector<std::pair<std::uint32_t, std::uint16_t>>{
             {4'294'967'295u, 1}, {1, 1}, {8000, 65'535}}) {
        // At 8 bits, `channels` zero bytes make exactly one frame, so only the rate or channel
        // count is at fault.
        const FeedbackSound unplayable = custom(WaveFile::make(1, channels, rate, 8, std::string(channels, '\0')).bytes());
        EXPECT_EQ(failureText([&] { sounds.play(unplayable); }), FeedbackSoundStore::formatText) << rate << " " << channels;
    }
    // None of the refused sounds reached the device: stream 1 is still playing.
    EXPECT_EQ(events(), (std::vector<std::string>{"open 8000 1", "play 1 4000"}));

    // A device that refuses the sound: the one before has stopped, nothing plays.
    device->refuse = true;
    EXPECT_EQ(failureText([&] { sounds.play(FeedbackSound::rest()); }), FeedbackSoundPlaying::playFailedText);
    // No "open" follows, since a refused open logs nothing.
    EXPECT_EQ(events(), (std::vector<std::string>{"open 8000 1", "play 1 4000", "stop 1", "close 1"}));
    sounds.stop(); // nothing left to stop
}

// The real device layer, against ALSA's own file and null devices (no sound card is needed).
TEST_F(NativeFeedbackSoundsTest, AlsaPlaysIntoItsDeviceOrSaysItCannot) {
    const auto output = state.path() / "device.raw";
    writeFile(state.path() / "asound.conf",
              "pcm.!default { type file slave.pcm { type null } file \"" + output.string() + "\" format raw }\n");
    environment.set("ALSA_CONFIG_PATH", (state.path() / "asound.conf").string());
    {
        // Two channels and four samples make two stereo frames.
        auto stream = AlsaSoundOutput().open(8000, 2);
        ASSERT_TRUE(stream);
        const std::vector<float> samples{0.5f, -0.5f, 0.25f, -0.25f};
        EXPECT_TRUE(stream->play(samples, std::stop_token()));
        // The stream is closed before the file is read, so what it wrote is complete.
        stream.reset();
        const std::string written = readFile(output);
        // The raw file holds the float samples unchanged: 4 × 4 = 16 bytes.
        ASSERT_EQ(written.size(), samples.size() * sizeof(float));
        EXPECT_EQ(std::memcmp(written.data(), samples.data(), written.size()), 0);
    }

    // Only pcm.other is defined, so opening the default device fails and play reports
    // playFailedText.
    writeFile(state.path() / "no-device.conf", "pcm.other { type null }\n");
    environment.set("ALSA_CONFIG_PATH", (state.path() / "no-device.conf").string());
    NativeFeedbackSounds real(FeedbackSoundStore(state.path(), bundle), std::make_unique<AlsaSoundOutput>());
    EXPECT_EQ(failureText([&] { real.play(FeedbackSound::awake()); }), FeedbackSoundPlaying::playFailedText);
}
