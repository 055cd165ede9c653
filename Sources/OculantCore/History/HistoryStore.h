#pragma once

#include "OculantCore/History/SessionHistory.h"
#include "OculantPlatform/Foundation/Files.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace oculant {

// Keeps a SessionHistory in the state directory and makes the history export:
//   history.jsonl        completed sessions, one compact sorted-key JSON line each, oldest first
//   history-active.json  the running sessions as one JSON array, oldest start first (as many
//                        as fit in the 1 MiB the reader accepts)
// Dates in both files are seconds since 2001; the export writes ISO 8601 text.
//
// The store remembers what it last read from or wrote to each file (copies share that memory):
// a save that would give a file the bytes it already has writes nothing, and a completed
// record whose line is known is not encoded again.
class HistoryStore {
public:
    static constexpr const char* recordsFileName = "history.jsonl";
    static constexpr const char* activeFileName = "history-active.json";
    // Most bytes of history-active.json that are read.
    static constexpr std::size_t maximumActiveBytes = 1'048'576;
    static constexpr const char* exportScope = "App-managed awake reasons";
    static constexpr int exportSchema = 1;

    // Reads one of the files as readBoundedFile does (the file, up to the limit).
    using Reader =
        std::function<std::optional<std::string>(const std::filesystem::path& file, std::size_t limit)>;

    // `maximumRecords` is raised to at least 1 and `maximumBytes` to at least 1024. `read` reads
    // the files; none means readBoundedFile (tests give one that fails as a file this user may
    // not open does).
    HistoryStore(std::filesystem::path directory, std::int64_t maximumRecords, std::int64_t maximumBytes,
                 Reader read = {});

    const std::filesystem::path& directory() const { return m_directory; }
    std::size_t maximumRecords() const { return m_maximumRecords; }
    std::size_t maximumBytes() const { return m_maximumBytes; }

    // Reads both files and closes every session the previous run left running (reason
    // `interrupted`, ending at its last checkpoint). Missing files read as no records. A label
    // of more bytes than a hold's label may have (as earlier versions recorded them) is cut as
    // a hold's is, where a character ends, and counted in `labelsCut`. Writes nothing. Throws
    // HistoryError, FileError or JSONDecodeError.
    SessionHistory load(Date now, int retentionDays) const;
    // How many labels the last load cut.
    std::size_t labelsCut() const;

    // Writes history-active.json, and history.jsonl first when `includingRecords` is set, and
    // returns the history as trimmed for writing (by age, count and bytes). A file that is still
    // the one this store last read or wrote (same stamp) and already holds the bytes is left as
    // it is. Throws FileError or JSONEncodingError; after a failure nothing more is written.
    SessionHistory save(const SessionHistory& history, Date now, int retentionDays, bool includingRecords) const;
    // The same, trimming `history` itself once everything is written; after a failure it is
    // left as it was. Copies nothing when nothing is trimmed.
    void update(SessionHistory& history, Date now, int retentionDays, bool includingRecords) const;

    // The export document: pretty-printed, sorted keys, ISO 8601 dates. The history is not
    // trimmed first. Throws JSONEncodingError.
    std::string exportDocument(const SessionHistory& history, Date now) const;

    // The earliest end a kept record may have: `now` minus the retention days, which are
    // bounded to 1...90.
    static Date retentionCutoff(Date now, int retentionDays);

private:
    // A file as this store last read or wrote it; no stamp = unknown.
    struct KnownFile {
        std::optional<FileStamp> stamp;
        std::string bytes;
    };
    // Where a completed record's line lies in the known bytes of history.jsonl, and the record
    // it was made from. A label the line holds verbatim is not kept twice: the record's label is
    // then empty and the line's bytes at `labelStart` stand for it.
    struct KnownLine {
        SessionRecord record;
        std::size_t offset = 0;
        std::size_t length = 0;
        std::optional<std::size_t> labelStart; // within the line
        std::size_t labelLength = 0;

        // The known line for `record`, `line` being its encoding at `offset` of the known bytes.
        // The record's label is lent and given back.
        static KnownLine of(SessionRecord& record, std::string_view line, std::size_t offset);
        // Whether `record` is the one the line was made from; `knownBytes` holds the line.
        bool describes(const SessionRecord& record, std::string_view knownBytes) const;
    };
    struct EncodedRecords {
        std::size_t kept = 0; // the newest records that fit in the bytes limit
        std::string bytes;
        std::unordered_map<UUID, KnownLine> lines;
    };
    // A running record's item in history-active.json up to its last checkpoint, which is the
    // last member and the only one a checkpoint changes.
    struct KnownItem {
        SessionRecord record;
        std::string head;
        std::uint64_t generation = 0;
    };
    struct Memory {
        std::mutex mutex;
        KnownFile records;
        std::unordered_map<UUID, KnownLine> lines;
        KnownFile active;
        std::unordered_map<UUID, KnownItem> items;
        std::uint64_t itemsGeneration = 0;
        std::size_t labelsCut = 0;
    };

    // The file's bytes, and its stamp when nothing replaced it during the read.
    std::optional<std::string> read(const std::filesystem::path& file, std::size_t limit,
                                    std::optional<FileStamp>& stamp) const;
    // Whether the file is still the one this store last read or wrote.
    bool unchangedOnDisk(const std::filesystem::path& file, const KnownFile& known) const;
    void write(std::string data, const std::filesystem::path& file, KnownFile& known) const;
    // The newest of `trimmed`'s records that fit in the bytes limit, encoded; absent when its
    // lines are exactly the known bytes of history.jsonl, so nothing needs to be built.
    std::optional<EncodedRecords> encodeRecords(const SessionHistory& trimmed) const;
    std::string encodeActive(const std::vector<SessionRecord>& active) const;

    std::filesystem::path m_directory;
    std::size_t m_maximumRecords;
    std::size_t m_maximumBytes;
    Reader m_read;
    std::shared_ptr<Memory> m_memory;
};

} // namespace oculant
