// The closed-lid session files: reads and writes the marker and heartbeat, takes the lock.
#pragma once

#include "OculantCore/ClosedLid/Session/ClosedLidFileLock.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionMarker.h"
#include "OculantPlatform/Foundation/Date.h"
#include "OculantPlatform/Foundation/SetAside.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// The closed-lid session's three files, always side by side in one directory: the marker
// (closed-lid-session.json), the lock file (closed-lid-session.lock, empty, never deleted) and the
// heartbeat (closed-lid-heartbeat). The marker and the heartbeat are written atomically with mode
// 0600, in a directory created 0700 when missing; what stands in their place and is no file of
// ours (a folder, a link, a FIFO, another user's file) is set aside first, and again should one
// be put there while they are written. Every operation may be called from any thread.
struct ClosedLidMarkerStore {
    static constexpr std::string_view fileName = "closed-lid-session.json";
    static constexpr std::string_view lockFileName = "closed-lid-session.lock";
    static constexpr std::string_view heartbeatFileName = "closed-lid-heartbeat";
    // What the watchdog process set aside, kept for the application to tell the user.
    static constexpr std::string_view setAsideNotesFileName = "closed-lid-set-asides.jsonl";

    // Writes one file atomically (mode 0600); a seam for tests that need a write to fail.
    using FileWriter = std::function<void(const std::filesystem::path&, std::string_view)>;

    // Takes the session lock; a seam for tests that need taking it to fail.
    using LockTaker =
        std::function<std::unique_ptr<ClosedLidFileLock>(double timeout, double retry, std::stop_token stop)>;

    std::filesystem::path file; // the marker
    FileWriter heartbeatWriter = nullptr; // absent: writeFileAtomically
    FileWriter markerWriter = nullptr;    // absent: writeFileAtomically
    LockTaker lockTaker = nullptr;        // absent: ClosedLidFileLock::acquire on the lock file

    // The store of a state directory.
    static ClosedLidMarkerStore inDirectory(const std::filesystem::path& directory);
    // The store of a given marker file (the watchdog is told its path).
    static ClosedLidMarkerStore atFile(const std::filesystem::path& marker);

    std::filesystem::path lockFile() const;
    std::filesystem::path heartbeatFile() const;
    std::filesystem::path setAsideNotesFile() const;

    // Absent when the file is missing, unreadable or does not decode. Never throws.
    std::optional<ClosedLidSessionMarker> read() const;
    // Throws FileError; an older marker stays as it was then.
    void write(const ClosedLidSessionMarker& marker) const;
    // Removes the marker only when it reads as one of `generation`. Never throws.
    void clear(const UUID& generation) const;
    // A regular file stands where the marker goes but gives no marker (cut short or overwritten).
    bool hasUnreadableMarker() const;
    // Removes that file only while it still gives no marker. Never throws.
    void clearUnreadableMarker() const;

    // "<GENERATION> <count> <seconds since 1970, cut toward zero>\n". Never throws: a failed write
    // answers its error number (0 when written; -1 when the failure had none).
    int writeHeartbeat(const UUID& generation, std::uint64_t count, Date at) const;
    // The heartbeat file's whole text, invalid UTF-8 replaced; absent when it can't be read.
    // Readers only compare it with the last reading: any change is a beat.
    std::optional<std::string> readHeartbeat() const;
    // The heartbeat file holds one beat line as `writeHeartbeat` writes it.
    bool hasBeat() const;
    // Removes the heartbeat file; a failure, a missing file too, is ignored.
    void clearHeartbeat() const;

    // The watchdog process tells no one itself: it adds each entry it set aside to the notes file
    // beside the marker, one JSON line {"from","to","what"} a write, only to a regular file of
    // this user's (made 0600 when missing) and never through a link. Never throws.
    void recordSetAsides(const std::vector<SetAsideEntry>& entries) const;
    // The entries the notes file holds, oldest first (at most its first 64 KiB; lines that do not
    // read as an entry of this folder are skipped), and the file removed once read; nothing while
    // no regular file of this user's stands there, which is then left as it is. Never throws.
    std::vector<SetAsideEntry> takeRecordedSetAsides() const;

    // ClosedLidFileLock::acquire on the lock file.
    std::unique_ptr<ClosedLidFileLock> acquireLock(double timeout = ClosedLidFileLock::defaultTimeout,
                                                   double retry = ClosedLidFileLock::defaultRetry,
                                                   std::stop_token stop = {}) const;

    // The heartbeat file's text for one beat.
    static std::string heartbeatLine(const UUID& generation, std::uint64_t count, Date at);
};

} // namespace oculant
