#include "OculantModel/Feedback/FeedbackSoundStore.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantModel/ChosenFile.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/Graphemes.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unistd.h>

namespace oculant {

namespace {

std::uint32_t littleEndian(std::string_view bytes, std::size_t offset, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    return value;
}

// The playing time of a RIFF/WAVE sound in a format the player decodes (integer PCM of 8, 16,
// 24 or 32 bits, 32-bit float, plain or extensible), from its "fmt " and "data" chunks; nothing
// for anything else. A data chunk that claims more bytes than there are counts what is there.
// A rate or channel count of 0 gives nothing, as there is no time to measure.
std::optional<double> waveDuration(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        return std::nullopt;
    std::optional<std::uint32_t> format, channels, rate, bits;
    std::size_t offset = 12;
    while (offset + 8 <= bytes.size()) {
        const std::string_view id = bytes.substr(offset, 4);
        const std::size_t size = littleEndian(bytes, offset + 4, 4);
        const std::size_t body = offset + 8;
        if (id == "fmt ") {
            if (size < 16 || body + 16 > bytes.size())
                return std::nullopt;
            format = littleEndian(bytes, body, 2);
            channels = littleEndian(bytes, body + 2, 2);
            rate = littleEndian(bytes, body + 4, 4);
            bits = littleEndian(bytes, body + 14, 2);
            if (*format == 0xFFFE) {
                // Extensible: the real format is the first two bytes of the sub-format.
                if (size < 40 || body + 26 > bytes.size())
                    return std::nullopt;
                format = littleEndian(bytes, body + 24, 2);
            }
        } else if (id == "data") {
            if (!format)
                return std::nullopt;
            const bool pcm = *format == 1 && (*bits == 8 || *bits == 16 || *bits == 24 || *bits == 32);
            const bool floating = *format == 3 && *bits == 32;
            if ((!pcm && !floating) || *channels == 0 || *rate == 0)
                return std::nullopt;
            const std::size_t available = std::min(size, bytes.size() - body);
            const std::size_t frameBytes = static_cast<std::size_t>(*channels) * (*bits / 8);
            return static_cast<double>(available / frameBytes) / *rate;
        }
        // Chunks are padded to an even length.
        offset = body + size + (size % 2);
    }
    return std::nullopt;
}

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
    const std::optional<double> duration = waveDuration(data);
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

void FeedbackSoundStore::remove(const UUID& id) const {
    const std::filesystem::path path = file(id);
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
