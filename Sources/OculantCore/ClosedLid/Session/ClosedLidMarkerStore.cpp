// The closed-lid session files: reads and writes the marker and heartbeat, takes the lock.
#include "OculantCore/ClosedLid/Session/ClosedLidMarkerStore.h"

#include "OculantPlatform/Foundation/Decimal.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Foundation/SetAside.h"
#include "OculantPlatform/Foundation/UTF8.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oculant {

namespace {
// Far above either file's size; anything larger is not ours.
constexpr std::size_t readLimit = 64 * 1024;

// Writes one session file with `writer`, or atomically when there is none, once whatever stands
// where it goes and is no file of ours is set aside. A stray put there between the look and the
// write (the rename meets a folder) is set aside in turn and the file written again, as it is when
// the folder was removed while it was written (made again by the write); another process's repair
// of the folder, a rename's work, is waited for. Throws FileError.
void writeSessionFile(const std::filesystem::path& path, std::string_view data,
                      const ClosedLidMarkerStore::FileWriter& writer) {
    constexpr int tries = 3;
    constexpr int busyWaits = 10; // each after the turn's own 50 ms wait
    for (int attempt = 1, busy = 0;;) {
        try {
            (void)setAsideStrayEntry(path);
        } catch (const SetAsideBusy&) {
            if (++busy > busyWaits)
                throw;
            ::usleep(5'000);
            continue;
        }
        try {
            if (writer)
                writer(path, data);
            else
                writeFileAtomically(path, data);
            return;
        } catch (const FileError& error) {
            if (attempt++ >= tries ||
                (error.errorNumber() != ENOENT && entryStanding(path, ::geteuid()) != EntryStanding::stray))
                throw;
        }
    }
}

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

std::filesystem::path ClosedLidMarkerStore::setAsideNotesFile() const {
    return file.parent_path() / setAsideNotesFileName;
}

namespace {

// The notes file opened with `flags`, never through a link and without blocking on a FIFO, when
// it is a regular file of this user's; an invalid descriptor otherwise.
FileDescriptor openNotes(const std::filesystem::path& path, int flags) {
    FileDescriptor fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600));
    struct stat status {};
    if (fd.valid() &&
        (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()))
        fd.reset();
    return fd;
}

// `path` lies within `folder` (and is not the folder itself), by their names alone.
bool within(const std::filesystem::path& folder, const std::filesystem::path& path) {
    const auto relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

} // namespace

void ClosedLidMarkerStore::recordSetAsides(const std::vector<SetAsideEntry>& entries) const {
    if (entries.empty())
        return;
    const FileDescriptor fd = openNotes(setAsideNotesFile(), O_WRONLY | O_APPEND | O_CREAT);
    if (!fd.valid())
        return;
    for (const auto& entry : entries) {
        std::string line = "{\"from\":";
        appendJSONString(line, UTF8::replacingInvalid(entry.from.string()), false);
        line += ",\"to\":";
        appendJSONString(line, UTF8::replacingInvalid(entry.to.string()), false);
        line += ",\"what\":";
        appendJSONString(line, UTF8::replacingInvalid(entry.what), false);
        line += "}\n";
        // One write a line: lines of two watchdogs never interleave.
        ssize_t written = -1;
        do {
            written = ::write(fd.get(), line.data(), line.size());
        } while (written < 0 && errno == EINTR);
        if (written != static_cast<ssize_t>(line.size()))
            return;
    }
}

std::vector<SetAsideEntry> ClosedLidMarkerStore::takeRecordedSetAsides() const {
    std::vector<SetAsideEntry> entries;
    const std::filesystem::path path = setAsideNotesFile();
    const FileDescriptor fd = openNotes(path, O_RDONLY);
    if (!fd.valid())
        return entries;
    std::string text(readLimit, '\0');
    std::size_t used = 0;
    while (used < text.size()) {
        const ssize_t got = ::read(fd.get(), text.data() + used, text.size() - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    text.resize(used);
    // Removed only while it is still the file that was read.
    struct stat open {};
    struct stat named {};
    if (::fstat(fd.get(), &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
        open.st_ino == named.st_ino)
        ::unlink(path.c_str());

    const std::filesystem::path folder = file.parent_path();
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break; // a line cut short
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        try {
            const JSON value = parseStoredJSON(line);
            json::requireObject(value);
            SetAsideEntry entry{json::string(json::requireKey(value, "from")),
                                json::string(json::requireKey(value, "to")),
                                json::string(json::requireKey(value, "what"))};
            // Only what was moved out of this folder's own entries, to a place within it.
            if (entry.from.parent_path() != folder || !within(folder, entry.from) ||
                (!entry.to.empty() && !within(folder, entry.to)))
                continue;
            entries.push_back(std::move(entry));
        } catch (const std::exception&) {
            // Not an entry: skipped.
        }
    }
    return entries;
}

std::optional<ClosedLidSessionMarker> ClosedLidMarkerStore::read() const {
    const auto text = readBoundedFileQuietly(file, readLimit);
    if (!text)
        return std::nullopt;
    return ClosedLidSessionMarker::decode(*text);
}

void ClosedLidMarkerStore::write(const ClosedLidSessionMarker& marker) const {
    writeSessionFile(file, marker.encoded(), markerWriter);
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
        writeSessionFile(heartbeatFile(), line, heartbeatWriter);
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
