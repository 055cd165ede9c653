/*
 * Checks, stores, deletes and reads the bytes of cue sounds. save checks a WAV through
 * WaveDecoder's header and the player's format limits before writing it under a fresh UUID. remove
 * and data find imported files through file(). Built-in and alert sounds go through readResource,
 * which turns a missing bundle file into the not-found refusal; every read goes through the
 * size-bounded readInput.
 */
#include "OculantServices/Feedback/FeedbackSoundStore.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantServices/ChosenFile.h"
#include "OculantServices/Feedback/WaveDecoder.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/Graphemes.h"

#include <cerrno>
#include <cmath>
#include <optional>
#include <unistd.h>

namespace oculant {

namespace {

// Stems of the built-in files. extended maps to "extend", and custom lands there too, though
// data() never asks for it because imported sounds are read from file().
std::string_view resourceName(FeedbackSound::Kind kind) {
    switch (kind) {
    case FeedbackSound::Kind::awake:
        return "awake";
    case FeedbackSound::Kind::rest:
        return "rest";
    case FeedbackSound::Kind::extended:
    case FeedbackSound::Kind::custom:
        break;
    }
    return "extend";
}

} // namespace

FeedbackSoundStore::FeedbackSoundStore(std::filesystem::path stateDirectory, std::filesystem::path resourceBundle)
    : m_directory(std::move(stateDirectory)), m_resourceBundle(std::move(resourceBundle)) {}

std::string FeedbackSoundStore::readInput(const std::filesystem::path& path) {
    return readChosenFile(path, inputLimit, notRegularText, sizeText);
}

FeedbackSound FeedbackSoundStore::save(std::string_view data, const std::string& name) const {
    if (data.empty() || data.size() > inputLimit)
        throw InputError(std::string(sizeText));
    // The header tells the playing time (one with no rate or no channels has none) and the
    // format, which the player must play.
    const std::optional<WaveHeader> header = WaveDecoder::header(data);
    const std::optional<double> duration = header ? header->duration() : std::nullopt;
    // The order picks the message. A header with a rate and channels that lies outside 1 to 8
    // channels or 8,000 to 384,000 Hz gets formatText, and anything else without a usable duration
    // gets unsupportedText. Example: 44,100 Hz, 2 channels, 16 bits and 1,764,000 data bytes give
    // 4-byte frames, 441,000 frames and exactly 10 s, which passes; one more frame goes over the
    // limit.
    if (duration && !playable(header->sampleRate, header->channels))
        throw InputError(std::string(formatText));
    if (!duration || !std::isfinite(*duration) || *duration <= 0 || *duration > durationLimit)
        throw InputError(std::string(unsupportedText));

    createDirectoryChain(m_directory / "sounds");
    const UUID id = UUID::random();
    const std::filesystem::path path = file(id);
    try {
        // The writer creates the file 0600 and leaves it so.
        writeFileAtomically(path, data);
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
    std::string shown = graphemePrefix(name, nameLimit);
    if (shown.empty())
        shown = std::string(defaultName);
    return FeedbackSound::custom(id, std::move(shown));
}

bool FeedbackSoundStore::playable(std::uint32_t sampleRate, std::uint16_t channels) {
    return sampleRate >= lowestSampleRate && sampleRate <= highestSampleRate && channels >= 1 &&
           channels <= mostChannels;
}

void FeedbackSoundStore::remove(const UUID& id) const {
    const std::filesystem::path path = file(id);
    // A file that is already gone (ENOENT) counts as removed. errno is copied at once because
    // building the message could change it.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        const int error = errno;
        throw FileError(FileError::Kind::system, error, systemErrorText("Remove " + path.string(), error));
    }
}

namespace {

std::string readResource(const std::filesystem::path& path) {
    // Built-in sounds pass the same bounded read as imported ones. A program outside a bundle
    // has no resources at all.
    if (!path.is_absolute())
        throw InputError(std::string(FeedbackSoundStore::notFoundText));
    try {
        return FeedbackSoundStore::readInput(path);
    } catch (const FileError& error) {
        // Only a missing file becomes the not-found refusal; other file errors pass through
        // unchanged.
        if (error.kind() == FileError::Kind::missing)
            throw InputError(std::string(FeedbackSoundStore::notFoundText));
        throw;
    }
}

} // namespace

std::string FeedbackSoundStore::data(const FeedbackSound& sound) const {
    if (sound.isCustom())
        return readInput(file(sound.id));
    return readResource(resource(sound.kind));
}

std::string FeedbackSoundStore::alertData() const {
    return readResource(alertResource());
}

std::filesystem::path FeedbackSoundStore::file(const UUID& id) const {
    return m_directory / "sounds" / (id.string() + ".sound");
}

std::filesystem::path FeedbackSoundStore::resource(FeedbackSound::Kind kind) const {
    return m_resourceBundle / "Sounds" / (std::string(resourceName(kind)) + ".wav");
}

std::filesystem::path FeedbackSoundStore::alertResource() const {
    return m_resourceBundle / "Sounds" / "alert.wav";
}

} // namespace oculant
