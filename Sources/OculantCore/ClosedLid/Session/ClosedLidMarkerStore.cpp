// The closed-lid session files: reads and writes the marker and heartbeat, takes the lock.
#include "OculantCore/ClosedLid/Session/ClosedLidMarkerStore.h"

#include "OculantPlatform/Foundation/Decimal.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/SetAside.h"
#include "OculantPlatform/Foundation/UTF8.h"

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace oculant {

namespace {
// Far above either file's size; anything larger is not ours.
constexpr std::size_t readLimit = 64 * 1024;
} // namespace

ClosedLidMarkerStore ClosedLidMarkerStore::inDirectory(const std::filesystem::path& directory) {
    return ClosedLidMarkerStore{directory / fileName, nullptr, nullptr, nullptr};
}

ClosedLidMarkerStore ClosedLidMarkerStore::atFile(const std::filesystem::path& marker) {
    return ClosedLidMarkerStore{marker, nullptr, nullptr, nullptr};
}

std::filesystem::path ClosedLidMarkerStore::lockFile() const {
    return file.parent_path() / lockFileName;
}

std::filesystem::path ClosedLidMarkerStore::heartbeatFile() const {
    return file.parent_path() / heartbeatFileName;
}

std::optional<ClosedLidSessionMarker> ClosedLidMarkerStore::read() const {
    const auto text = readBoundedFileQuietly(file, readLimit);
    if (!text)
        return std::nullopt;
    return ClosedLidSessionMarker::decode(*text);
}

void ClosedLidMarkerStore::write(const ClosedLidSessionMarker& marker) const {
    (void)setAsideStrayEntry(file); // a folder, a link or a FIFO where the marker goes
    if (markerWriter)
        markerWriter(file, marker.encoded());
    else
        writeFileAtomically(file, marker.encoded());
}

void ClosedLidMarkerStore::clear(const UUID& generation) const {
    const auto marker = read();
    if (marker && marker->generation == generation)
        ::unlink(file.c_str());
}

bool ClosedLidMarkerStore::hasUnreadableMarker() const {
    struct stat status {};
    return ::lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) && !read();
}

void ClosedLidMarkerStore::clearUnreadableMarker() const {
    if (hasUnreadableMarker())
        ::unlink(file.c_str());
}

std::string ClosedLidMarkerStore::heartbeatLine(const UUID& generation, std::uint64_t count, Date at) {
    const double seconds = std::trunc(at.unixSeconds());
    // A date beyond what a 64-bit count holds is no date this program makes.
    const auto whole = std::fabs(seconds) < 9.2e18 ? static_cast<std::int64_t>(seconds) : 0;
    return generation.string() + " " + std::to_string(count) + " " + std::to_string(whole) + "\n";
}

int ClosedLidMarkerStore::writeHeartbeat(const UUID& generation, std::uint64_t count, Date at) const {
    const std::string line = heartbeatLine(generation, count, at);
    try {
        (void)setAsideStrayEntry(heartbeatFile());
        if (heartbeatWriter)
            heartbeatWriter(heartbeatFile(), line);
        else
            writeFileAtomically(heartbeatFile(), line);
    } catch (const FileError& error) {
        // A missed beat only looks like a quiet owner; the next beat writes again.
        return error.errorNumber() != 0 ? error.errorNumber() : -1;
    } catch (const std::exception&) {
        return -1;
    }
    return 0;
}

std::optional<std::string> ClosedLidMarkerStore::readHeartbeat() const {
    const auto text = readBoundedFileQuietly(heartbeatFile(), readLimit);
    if (!text)
        return std::nullopt;
    return UTF8::replacingInvalid(*text);
}

bool ClosedLidMarkerStore::hasBeat() const {
    const auto text = readBoundedFileQuietly(heartbeatFile(), readLimit);
    if (!text || text->empty() || text->back() != '\n')
        return false;
    // "<GENERATION> <count> <seconds>\n", nothing more.
    const std::string_view line(text->data(), text->size() - 1);
    const auto first = line.find(' ');
    const auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos)
        return false;
    return UUID::parse(line.substr(0, first)).has_value() &&
           Decimal::parse<std::uint64_t>(line.substr(first + 1, second - first - 1)).has_value() &&
           Decimal::parse<std::int64_t>(line.substr(second + 1), Decimal::Sign::minus).has_value();
}

void ClosedLidMarkerStore::clearHeartbeat() const {
    ::unlink(heartbeatFile().c_str());
}

std::unique_ptr<ClosedLidFileLock> ClosedLidMarkerStore::acquireLock(double timeout, double retry,
                                                                     std::stop_token stop) const {
    if (lockTaker)
        return lockTaker(timeout, retry, std::move(stop));
    return ClosedLidFileLock::acquire(lockFile(), timeout, retry, std::move(stop));
}

} // namespace oculant
