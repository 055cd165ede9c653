#include "OculantCore/History/HistoryStore.h"

#include "OculantCore/History/HistoryError.h"
#include "OculantPlatform/Foundation/Files.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace oculant {

namespace {

constexpr int maximumRetentionDays = 90;

std::vector<SessionRecord> decodeLines(std::string_view data) {
    std::vector<SessionRecord> records;
    size_t start = 0;
    while (start <= data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string_view::npos)
            end = data.size();
        const std::string_view line = data.substr(start, end - start);
        if (!line.empty())
            records.push_back(SessionRecord::fromJSON(parseJSON(line)));
        start = end + 1;
    }
    return records;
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

void check(bool condition) {
    if (!condition)
        throw HistoryError(HistoryError::invalidRecords);
}

} // namespace

HistoryStore::HistoryStore(std::filesystem::path directory, std::int64_t maximumRecords,
                           std::int64_t maximumBytes)
    : m_directory(std::move(directory)), m_maximumRecords(static_cast<std::size_t>(std::max<std::int64_t>(maximumRecords, 1))),
      m_maximumBytes(static_cast<std::size_t>(std::max<std::int64_t>(maximumBytes, 1024))) {}

Date HistoryStore::retentionCutoff(Date now, int retentionDays) {
    const int days = std::clamp(retentionDays, 1, maximumRetentionDays);
    return now.adding(-static_cast<double>(days) * 86'400.0);
}

std::optional<std::string> HistoryStore::read(const std::filesystem::path& file, std::size_t limit) const {
    try {
        return readBoundedFile(file, limit);
    } catch (const FileError& error) {
        if (error.kind() == FileError::Kind::tooLarge)
            throw HistoryError(HistoryError::tooLarge);
        throw;
    }
}

void HistoryStore::write(const std::string& data, const std::filesystem::path& file) const {
    // Atomic replacement, and the file ends up with mode 0600.
    writeFileAtomically(file, data);
}

SessionHistory HistoryStore::load(Date now, int retentionDays) const {
    std::vector<SessionRecord> completed;
    if (const auto data = read(m_directory / recordsFileName, m_maximumBytes))
        completed = decodeLines(*data);

    std::vector<SessionRecord> running;
    if (const auto data = read(m_directory / activeFileName, maximumActiveBytes))
        running = decodeArray(*data);

    for (const auto& record : completed)
        check(record.valid() && record.endedAt.has_value());
    check(running.size() <= SessionHistory::maximumRunning);
    for (const auto& record : running)
        check(record.valid() && !record.endedAt.has_value());
    std::unordered_set<UUID> ids;
    for (const auto& record : completed)
        check(ids.insert(record.id).second);

    SessionHistory history = SessionHistory::recovering(std::move(completed), running);
    history.retain(retentionCutoff(now, retentionDays), m_maximumRecords);
    return history;
}

SessionHistory HistoryStore::save(const SessionHistory& history, Date now, int retentionDays,
                                  bool includingRecords) const {
    createDirectoryChain(m_directory);

    SessionHistory trimmed = history;
    trimmed.retain(retentionCutoff(now, retentionDays), m_maximumRecords);

    if (includingRecords) {
        std::vector<std::string> lines;
        lines.reserve(trimmed.records().size());
        size_t total = 0;
        for (const auto& record : trimmed.records()) {
            lines.push_back(writeJSON(record.toJSON(), {.sortKeys = true}));
            total += lines.back().size() + 1;
        }
        // Drop the oldest lines until the file fits, so that it can always be read back.
        size_t dropped = 0;
        while (total > m_maximumBytes && dropped < lines.size()) {
            total -= lines[dropped].size() + 1;
            ++dropped;
        }
        if (dropped > 0) {
            // The records are sorted by end after `retain`, so keeping the newest ones drops
            // exactly the lines dropped above and the returned history matches the file.
            trimmed.retain(Date{-std::numeric_limits<double>::infinity()}, lines.size() - dropped);
        }
        std::string file;
        file.reserve(total);
        for (size_t i = dropped; i < lines.size(); ++i) {
            file += lines[i];
            file += '\n';
        }
        write(file, m_directory / recordsFileName);
    }

    // Written on every save, so that the running sessions' checkpoints reach the disk. The
    // reader refuses a file over its limit, so only the oldest sessions that fit are listed:
    // many long labels must not leave a file that makes the whole history unreadable. The
    // running sessions themselves are kept; one left out only misses recovery after a crash.
    std::string active = "[";
    for (const auto& record : trimmed.active()) {
        const std::string item = writeJSON(record.toJSON());
        const size_t separator = active.size() > 1 ? 1 : 0;
        if (active.size() + separator + item.size() + 1 > maximumActiveBytes)
            break;
        if (separator)
            active += ',';
        active += item;
    }
    active += ']';
    write(active, m_directory / activeFileName);

    return trimmed;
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
