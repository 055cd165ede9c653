#include "OculantCore/History/HistoryStore.h"

#include "OculantCore/History/HistoryError.h"
#include "OculantCore/History/SessionRecordLine.h"
#include "OculantCore/Holds/Hold.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/Graphemes.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace oculant {

namespace {

constexpr int maximumRetentionDays = 90;

// Where a completed record's line lies in the file.
struct LinePlace {
    std::size_t offset = 0;
    std::size_t length = 0;
    bool canonical = false; // the line is the record's own encoding
};

struct DecodedLines {
    std::vector<SessionRecord> records;
    std::vector<LinePlace> places; // one per record
};

// Lines of the usual shape take the lean reader; any other goes to the general one, which
// decodes it, or refuses it, as it always has.
DecodedLines decodeLines(std::string_view data) {
    DecodedLines decoded;
    // Counted with memchr, which takes many bytes at a time.
    std::size_t count = 1;
    for (const char* at = data.data(), *end = data.data() + data.size();
         (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))); ++at)
        ++count;
    decoded.records.reserve(count);
    decoded.places.reserve(count);
    size_t start = 0;
    while (start <= data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string_view::npos)
            end = data.size();
        const std::string_view line = data.substr(start, end - start);
        if (!line.empty()) {
            if (auto lean = readSessionRecordLine(line)) {
                decoded.records.push_back(std::move(lean->record));
                decoded.places.push_back({start, line.size(), lean->canonical});
            } else {
                decoded.records.push_back(SessionRecord::fromJSON(parseJSON(line)));
                decoded.places.push_back({start, line.size(), false});
            }
        }
        start = end + 1;
    }
    return decoded;
}

std::vector<SessionRecord> decodeArray(std::string_view data) {
    const JSON array = parseJSON(data);
    if (!array.is_array())
        throw JSONDecodeError("Expected an array of session records.");
    std::vector<SessionRecord> records;
    records.reserve(array.size());
    for (const auto& item : array)
        records.push_back(SessionRecord::fromJSON(item));
    return records;
}

constexpr std::string_view checkpointKey = "\"lastObservedAt\":";

// Whether two running records differ at most in their last checkpoint.
bool sameBeforeCheckpoint(const SessionRecord& a, const SessionRecord& b) {
    return a.id == b.id && a.holdID == b.holdID && a.source == b.source && a.label == b.label &&
           a.startedAt == b.startedAt && !a.endedAt && !b.endedAt && !a.endReason && !b.endReason;
}

// Every member of a record but its label.
auto apartFromLabel(const SessionRecord& record) {
    return std::tie(record.id, record.holdID, record.source, record.startedAt, record.lastObservedAt,
                    record.endedAt, record.endReason);
}

// Where the label's bytes stand as they are in the record's line, if they do.
std::optional<std::size_t> verbatimLabelStart(std::string_view line, std::string_view label) {
    constexpr std::string_view key = "\"label\":\"";
    const std::size_t at = line.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::size_t start = at + key.size();
    if (line.substr(start, label.size()) != label)
        return std::nullopt;
    return start;
}

void check(bool condition) {
    if (!condition)
        throw HistoryError(HistoryError::invalidRecords);
}

} // namespace

HistoryStore::KnownLine HistoryStore::KnownLine::of(SessionRecord& record, std::string_view line,
                                                    std::size_t offset) {
    KnownLine known;
    known.offset = offset;
    known.length = line.size();
    // Copied without its label, which is then given back, or copied after all.
    std::string label = std::move(record.label);
    record.label.clear();
    known.record = record;
    record.label = std::move(label);
    known.labelStart = verbatimLabelStart(line, record.label);
    if (known.labelStart)
        known.labelLength = record.label.size();
    else
        known.record.label = record.label;
    return known;
}

bool HistoryStore::KnownLine::describes(const SessionRecord& other, std::string_view knownBytes) const {
    if (!labelStart)
        return record == other;
    return other.label.size() == labelLength &&
           knownBytes.substr(offset + *labelStart, labelLength) == other.label &&
           apartFromLabel(record) == apartFromLabel(other);
}

HistoryStore::HistoryStore(std::filesystem::path directory, std::int64_t maximumRecords,
                           std::int64_t maximumBytes, Reader read)
    : m_directory(std::move(directory)), m_maximumRecords(static_cast<std::size_t>(std::max<std::int64_t>(maximumRecords, 1))),
      m_maximumBytes(static_cast<std::size_t>(std::max<std::int64_t>(maximumBytes, 1024))),
      m_read(read ? std::move(read) : Reader(readBoundedFile)), m_memory(std::make_shared<Memory>()) {}

Date HistoryStore::retentionCutoff(Date now, int retentionDays) {
    const int days = std::clamp(retentionDays, 1, maximumRetentionDays);
    return now.adding(-static_cast<double>(days) * 86'400.0);
}

std::optional<std::string> HistoryStore::read(const std::filesystem::path& file, std::size_t limit,
                                              std::optional<FileStamp>& stamp) const {
    stamp.reset();
    const std::optional<FileStamp> before = fileStamp(file);
    std::optional<std::string> data;
    try {
        data = m_read(file, limit);
    } catch (const FileError& error) {
        if (error.kind() == FileError::Kind::tooLarge)
            throw HistoryError(HistoryError::tooLarge);
        throw;
    }
    // Known only when nothing replaced the file during the read.
    if (data && before && fileStamp(file) == before)
        stamp = before;
    return data;
}

bool HistoryStore::unchangedOnDisk(const std::filesystem::path& file, const KnownFile& known) const {
    return known.stamp && fileStamp(file) == known.stamp;
}

void HistoryStore::write(std::string data, const std::filesystem::path& file, KnownFile& known) const {
    if (data == known.bytes && unchangedOnDisk(file, known))
        return;
    known.stamp.reset();
    // Atomic replacement, and the file ends up with mode 0600.
    writeFileAtomically(file, data);
    known.bytes = std::move(data);
    known.stamp = fileStamp(file);
}

SessionHistory HistoryStore::load(Date now, int retentionDays) const {
    Memory& memory = *m_memory;
    std::lock_guard lock(memory.mutex);
    memory.lines.clear();
    memory.records.stamp.reset();
    memory.active.stamp.reset();
    memory.labelsCut = 0;
    const auto remember = [](KnownFile& known, std::optional<FileStamp> stamp, std::string& data) {
        if (stamp) {
            known.bytes = std::move(data);
            known.stamp = stamp;
        }
    };

    std::optional<FileStamp> recordsStamp;
    std::optional<std::string> recordsData = read(m_directory / recordsFileName, m_maximumBytes, recordsStamp);
    DecodedLines lines;
    if (recordsData)
        lines = decodeLines(*recordsData);

    std::optional<FileStamp> activeStamp;
    std::vector<SessionRecord> running;
    if (auto data = read(m_directory / activeFileName, maximumActiveBytes, activeStamp)) {
        running = decodeArray(*data);
        remember(memory.active, activeStamp, *data);
    }

    // Labels past the byte bound are cut before anything counts their characters.
    const auto bound = [&](SessionRecord& record) {
        if (record.label.size() <= maximumBoundedTextBytes)
            return;
        record.label = graphemePrefix(record.label, maximumLabelLength);
        ++memory.labelsCut;
    };
    std::for_each(lines.records.begin(), lines.records.end(), bound);
    std::for_each(running.begin(), running.end(), bound);

    for (const auto& record : lines.records)
        check(record.valid() && record.endedAt.has_value());
    check(running.size() <= SessionHistory::maximumRunning);
    for (const auto& record : running)
        check(record.valid() && !record.endedAt.has_value());
    std::unordered_set<UUID> ids;
    ids.reserve(lines.records.size());
    for (const auto& record : lines.records)
        check(ids.insert(record.id).second);

    if (recordsData)
        remember(memory.records, recordsStamp, *recordsData);
    if (memory.records.stamp) {
        const std::string_view known = memory.records.bytes;
        memory.lines.reserve(lines.records.size());
        for (std::size_t index = 0; index < lines.records.size(); ++index) {
            const LinePlace& place = lines.places[index];
            SessionRecord& record = lines.records[index];
            if (place.canonical)
                memory.lines.try_emplace(
                    record.id, KnownLine::of(record, known.substr(place.offset, place.length), place.offset));
        }
    }
    std::vector<SessionRecord> completed = std::move(lines.records);

    SessionHistory history = SessionHistory::recovering(std::move(completed), running);
    history.retain(retentionCutoff(now, retentionDays), m_maximumRecords);
    return history;
}

std::size_t HistoryStore::labelsCut() const {
    std::lock_guard lock(m_memory->mutex);
    return m_memory->labelsCut;
}

std::optional<HistoryStore::EncodedRecords> HistoryStore::encodeRecords(const SessionHistory& trimmed) const {
    Memory& memory = *m_memory;
    const std::string_view knownBytes = memory.records.bytes;

    // Each record's line: the one already known when the record is the same, else encoded now.
    std::vector<std::string> encoded;
    encoded.reserve(trimmed.records().size()); // never reallocated: the views below stay valid
    std::vector<std::string_view> lines;
    lines.reserve(trimmed.records().size());
    size_t total = 0;
    // Whether the lines are the known bytes themselves, in order, each ended by its line feed.
    bool asKnown = true;
    for (const auto& record : trimmed.records()) {
        const auto found = memory.lines.find(record.id);
        if (found != memory.lines.end() && found->second.describes(record, knownBytes)) {
            asKnown = asKnown && found->second.offset == total;
            lines.push_back(knownBytes.substr(found->second.offset, found->second.length));
        } else {
            asKnown = false;
            encoded.push_back(encodeSessionRecordLine(record));
            lines.push_back(encoded.back());
        }
        total += lines.back().size() + 1;
    }
    // Drop the oldest lines until the file fits, so that it can always be read back.
    size_t dropped = 0;
    while (total > m_maximumBytes && dropped < lines.size()) {
        total -= lines[dropped].size() + 1;
        ++dropped;
    }
    if (asKnown && dropped == 0 && total == knownBytes.size())
        return std::nullopt;

    EncodedRecords result;
    result.kept = lines.size() - dropped;
    result.bytes.reserve(total);
    result.lines.reserve(result.kept);
    for (size_t i = dropped; i < lines.size(); ++i) {
        const SessionRecord& record = trimmed.records()[i];
        const size_t offset = result.bytes.size();
        result.bytes += lines[i];
        result.bytes += '\n';
        auto node = memory.lines.extract(record.id);
        if (!node.empty() && node.mapped().describes(record, knownBytes)) {
            node.mapped().offset = offset;
            node.mapped().length = lines[i].size();
            result.lines.insert(std::move(node));
        } else {
            SessionRecord copy = record;
            result.lines.try_emplace(record.id, KnownLine::of(copy, lines[i], offset));
        }
    }
    return result;
}

std::string HistoryStore::encodeActive(const std::vector<SessionRecord>& records) const {
    Memory& memory = *m_memory;
    // The items of this list are marked; the others are let go at the end.
    const std::uint64_t generation = ++memory.itemsGeneration;
    std::string active = "[";
    // Running sessions usually share their checkpoint: its text is written once for a run of them.
    std::optional<std::uint64_t> checkpointBits;
    std::string checkpointText;
    auto append = [&active](std::size_t size, auto&& write) {
        // The reader refuses a file over its limit, so only the oldest sessions that fit are
        // listed: many long labels must not leave a file that makes the whole history
        // unreadable. The running sessions themselves are kept; one left out only misses
        // recovery after a crash.
        const size_t separator = active.size() > 1 ? 1 : 0;
        if (active.size() + separator + size + 1 > maximumActiveBytes)
            return false;
        if (separator)
            active += ',';
        write();
        return true;
    };
    for (const auto& record : records) {
        const auto known = memory.items.find(record.id);
        if (known != memory.items.end() && sameBeforeCheckpoint(known->second.record, record)) {
            known->second.generation = generation;
            const auto bits = std::bit_cast<std::uint64_t>(record.lastObservedAt.secondsSince2001);
            if (checkpointBits != bits) {
                checkpointText = writeJSON(json::encodeDate(record.lastObservedAt, DateEncoding::since2001));
                checkpointBits = bits;
            }
            const std::string& head = known->second.head;
            if (!append(head.size() + checkpointText.size() + 1, [&] {
                    active += head;
                    active += checkpointText;
                    active += '}';
                }))
                break;
            continue;
        }
        std::string item = writeJSON(record.toJSON());
        // In declaration order a running record's members end with its checkpoint.
        if (!record.endedAt && !record.endReason)
            memory.items.insert_or_assign(
                record.id, KnownItem{record, item.substr(0, item.rfind(checkpointKey) + checkpointKey.size()),
                                     generation});
        if (!append(item.size(), [&] { active += item; }))
            break;
    }
    active += ']';
    std::erase_if(memory.items,
                  [generation](const auto& item) { return item.second.generation != generation; });
    return active;
}

SessionHistory HistoryStore::save(const SessionHistory& history, Date now, int retentionDays,
                                  bool includingRecords) const {
    SessionHistory trimmed = history;
    update(trimmed, now, retentionDays, includingRecords);
    return trimmed;
}

void HistoryStore::update(SessionHistory& history, Date now, int retentionDays, bool includingRecords) const {
    createDirectoryChain(m_directory);

    // Trimmed on a copy only when trimming changes something: `history` stays as it was until
    // every file is written.
    const Date cutoff = retentionCutoff(now, retentionDays);
    std::optional<SessionHistory> copy;
    if (!history.retainsAll(cutoff, m_maximumRecords)) {
        copy = history;
        copy->retain(cutoff, m_maximumRecords);
    }
    const SessionHistory& trimmed = copy ? *copy : history;

    Memory& memory = *m_memory;
    std::lock_guard lock(memory.mutex);
    std::optional<std::size_t> kept;
    if (includingRecords) {
        const std::filesystem::path file = m_directory / recordsFileName;
        if (auto encoded = encodeRecords(trimmed)) {
            write(std::move(encoded->bytes), file, memory.records);
            memory.lines = std::move(encoded->lines);
            kept = encoded->kept;
        } else if (!unchangedOnDisk(file, memory.records)) {
            // Another writer replaced the file: it gets the bytes this history encodes to.
            write(std::string(memory.records.bytes), file, memory.records);
        }
    }

    // Written on every save, so that the running sessions' checkpoints reach the disk.
    std::string active = encodeActive(trimmed.active());
    write(std::move(active), m_directory / activeFileName, memory.active);

    if (copy)
        history = std::move(*copy);
    if (kept && *kept < history.records().size()) {
        // The records are sorted by end after `retain`, so keeping the newest ones drops
        // exactly the lines dropped for size and the history matches the file.
        history.retain(Date{-std::numeric_limits<double>::infinity()}, *kept);
    }
}

std::string HistoryStore::exportDocument(const SessionHistory& history, Date now) const {
    JSON completed = JSON::array();
    for (const auto& record : history.records())
        completed.push_back(record.toJSON(SessionDateEncoding::iso8601));
    JSON active = JSON::array();
    for (const auto& record : history.active())
        active.push_back(record.toJSON(SessionDateEncoding::iso8601));

    JSON document = JSON::object();
    document["schema"] = exportSchema;
    document["scope"] = exportScope;
    document["exportedAt"] = now.iso8601();
    document["completed"] = std::move(completed);
    document["active"] = std::move(active);
    document["awakeSeconds"] = history.statistics(now).awakeSeconds;
    return writeJSON(document, {.sortKeys = true, .pretty = true});
}

} // namespace oculant
