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
#include <stdexcept>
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

    // A save refused before anything is written, in the user's words: the file would be larger
    // than load reads, or holds.json holds what was never read and is not kept yet.
    class SaveRefused : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The saved snapshot, or an empty one (no holds, not paused) when there is no file. A label
    // longer than a new hold's label may be (as earlier versions saved them) is cut to that
    // bound where a character ends, and counted in `labelsCut`.
    // A file that cannot be read or decoded (too large, not JSON, a member named twice, of the
    // wrong type, not a regular file, not to be opened) is reported, never repaired or deleted,
    // and the store saves nothing over it (`unreadFile`) until it is set aside.
    EngineSnapshot load() const;

    // Creates the directory chain (new directories 0700, existing ones keep their mode) and
    // replaces holds.json atomically with mode 0600. Writes nothing when holds.json is still
    // the file this store last wrote (same stamp) and the bytes are the same, nor when it is
    // still the file load last read (same stamp, nothing saved since) and the snapshot is the
    // one read from it. Throws SaveRefused, writing nothing, while `unreadFile()` holds and when
    // the bytes would be more than `maximumFileSize`: what is written is always read back.
    void save(const EngineSnapshot& snapshot) const;

    // How many labels the last load cut.
    std::size_t labelsCut() const;

    // Whether holds.json holds what this store could not read (or was told not to read, with
    // `markUnread`) and has not set aside: no save may replace it.
    bool unreadFile() const;
    // The caller does not read holds.json (settings recovery) but will save over it: the store
    // saves nothing there until it has been set aside.
    void markUnread() const;
    // Moves holds.json, unread, to "recovery/holds-<UUID>.json" beside it (setAsideUnreadable),
    // after which saves may replace it again. Returns the new path; none when nothing was there
    // to keep. Throws FileError; holds.json then stays as it is, and so does `unreadFile()`.
    std::optional<std::filesystem::path> setAsideUnread() const;

    // Change notices of holds.json (StateFileEvents, which the application's event loop
    // drains). While they are on, a save whose bytes are the same trusts that holds.json is
    // still the file this store last wrote, as the file showed at the save before, until
    // `fileChanged()` says it may not be; the next such save then looks at the file once. Off
    // (as at first), every such save looks.
    void noticeChanges(bool on) const;
    void fileChanged() const;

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
        bool unread = false; // holds.json was not read and is not set aside
        std::size_t labelsCut = 0; // labels the last load cut to the bound
    };

    std::string encodeLocked(const EngineSnapshot& snapshot) const;

    std::filesystem::path m_directory;
    Writer m_write;
    std::shared_ptr<LastWrite> m_lastWrite;
};

} // namespace oculant
