#pragma once

#include "OculantServices/Feedback/FeedbackSound.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace oculant {

// The cue sounds' bytes: imported sounds as "sounds/<UUID>.sound" in the state directory (the
// chosen file's bytes unchanged; the folder 0700, each file 0600), built-in ones as
// "Sounds/<name>.wav" in the application's resource bundle. It keeps no state besides its two
// folders: every call sees the file system as it is. Refusals throw InputError with one of the
// texts below; file-system failures throw FileError. Plain values: safe on any thread.
class FeedbackSoundStore {
public:
    FeedbackSoundStore(std::filesystem::path stateDirectory, std::filesystem::path resourceBundle);

    // The bounded read of a user's file: a regular file (a folder, link, FIFO or device is
    // refused without being opened for reading, and a FIFO without waiting) of 1 to 2,000,000
    // bytes. A missing file throws FileError. `path` must be absolute.
    static std::string readInput(const std::filesystem::path& path);

    // Checks the bytes (1 to 2,000,000 bytes of a WAV sound the player plays, lasting more
    // than 0 and at most 10 seconds) and keeps them under a new id. The name is the first 200 characters of
    // `name`, "Custom sound" when that is empty. A failed write leaves no file behind.
    FeedbackSound save(std::string_view data, const std::string& name) const;
    // Deletes an imported sound's file; a file that is already gone counts as deleted.
    void remove(const UUID& id) const;
    // The bytes of a sound choice, through the same bounded read as readInput; a missing
    // built-in resource throws InputError(notFoundText), a missing imported file FileError.
    std::string data(const FeedbackSound& sound) const;
    // The alert sound's bytes ("Sounds/alert.wav"), as data() reads a built-in sound.
    std::string alertData() const;

    // "<state directory>/sounds/<UUID>.sound".
    std::filesystem::path file(const UUID& id) const;
    // "<resource bundle>/Sounds/<name>.wav" of a built-in sound: "awake", "rest", "extend".
    std::filesystem::path resource(FeedbackSound::Kind kind) const;
    std::filesystem::path alertResource() const;

    static constexpr std::size_t inputLimit = 2'000'000;
    static constexpr double durationLimit = 10;
    static constexpr std::size_t nameLimit = 200;
    static constexpr std::string_view defaultName = "Custom sound";

    static constexpr std::string_view notRegularText = "Choose a regular audio file.";
    static constexpr std::string_view sizeText = "Choose a sound up to 2 MB.";
    static constexpr std::string_view unsupportedText = "Choose a supported audio file up to 10 seconds long.";
    static constexpr std::string_view notFoundText = "The sound couldn't be found.";
    static constexpr std::string_view formatText = "Choose a sound of 1 to 8 channels at 8,000 to 384,000 Hz.";

    // What the player plays: 1 to 8 channels at 8,000 to 384,000 frames a second.
    static constexpr std::uint32_t lowestSampleRate = 8'000;
    static constexpr std::uint32_t highestSampleRate = 384'000;
    static constexpr std::uint16_t mostChannels = 8;
    static bool playable(std::uint32_t sampleRate, std::uint16_t channels);

private:
    std::filesystem::path m_directory;
    std::filesystem::path m_resourceBundle;
};

} // namespace oculant
