#pragma once

#include "OculantCore/Holds/EncodedHolds.h"
#include "OculantCore/Holds/EngineSnapshot.h"
#include "OculantPlatform/Foundation/Files.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// Keeps the engine's snapshot in "holds.json" inside the per-user state directory: compact
// JSON, dates as seconds since 2001. The store remembers what it last wrote, to skip rewriting
// the same bytes and to encode only the holds that changed (copies share that memory); it
// reports nothing itself: every
// failure reaches the caller as the underlying FileError, JSONDecodeError or JSONEncodingError.
class StateStore {
public:
    // Replaces a file with the given bytes, atomically. Tests give one that fails as a full disk
    // does; none means writeFileAtomically.
    using Writer = std::function<void(const std::filesystem::path&, std::string_view)>;

    // Remembers the directory; touches nothing on disk.
    explicit StateStore(std::filesystem::path directory, Writer write = {})
        : m_directory(std::move(directory)), m_write(std::move(write)),
          m_lastWrite(std::make_shared<LastWrite>()) {}

    const std::filesystem::path& directory() const { return m_directory; }
    std::filesystem::path file() const { return m_directory / "holds.json"; }

    // The saved snapshot, or an empty one (no holds, not paused) when there is no file.
    // A file that cannot be read or decoded is reported, never repaired or deleted.
    EngineSnapshot load() const;

    // Creates the directory chain (new directories 0700, existing ones keep their mode) and
    // replaces holds.json atomically with mode 0600. Writes nothing when holds.json is still
    // the file this store last wrote (same stamp) and the bytes are the same, nor when it is
    // still the file load last read (same stamp, nothing saved since) and the snapshot is the
    // one read from it.
    void save(const EngineSnapshot& snapshot) const;

    // Change notices of holds.json (StateFileEvents, which the application's event loop
    // drains). While they are on, a save whose bytes are the same trusts that holds.json is
    // still the file this store last wrote, as the file showed at the save before, until
    // `fileChanged()` says it may not be; the next such save then looks at the file once. Off
    // (as at first), every such save looks.
    void noticeChanges(bool on) const;
    void fileChanged() const;

    // Before an unreadable holds.json is replaced: copies its bytes unchanged to
    // "recovery/holds-<UUID>.json" beside it (see keepRecoveryCopy). Returns the copy's path.
    // Throws FileError.
    std::filesystem::path keepUnreadableCopy() const;

    // The largest holds.json that load reads; anything larger is a read failure.
    static constexpr std::size_t maximumFileSize = 16 * 1024 * 1024;

    // The bytes save writes for the snapshot: writeJSON(snapshot.toJSON(since2001)). Holds
    // encoded by this store before and unchanged since are not encoded again.
    std::string encode(const EngineSnapshot& snapshot) const;

private:
    static std::string encodeHold(const Hold& hold);

    struct LastWrite {
        std::mutex mutex;
        std::string bytes;
        std::optional<FileStamp> stamp;
        bool noticed = false; // changes of holds.json are noticed
        bool trusted = false; // `stamp` is holds.json's, with no change noticed since it was read
        EncodedHolds holds{&StateStore::encodeHold}; // the holds of the last encoding
        // The snapshot load read and the file's stamp then, until the next save that writes.
        std::optional<EngineSnapshot> loaded;
        std::optional<FileStamp> loadedStamp;
    };

    std::string encodeLocked(const EngineSnapshot& snapshot) const;

    std::filesystem::path m_directory;
    Writer m_write;
    std::shared_ptr<LastWrite> m_lastWrite;
};

} // namespace oculant
