/*
 * Keeps each process's power assertions in a JSON record file inside one private folder. Every
 * change goes through changeOwnRecord. Under the in-process mutex it prepares the folder and takes
 * the folder's flock. It then reads this process's own record or starts an empty one, drops
 * expired entries, applies the change, writes the record back only when something changed, and
 * sweeps away the records of ended processes. The readers take only the mutex and filter live
 * records from the folder listing without rewriting any file. A record belongs to a process only
 * while its pid, start time and boot ID all match.
 */
#include "OculantPlatform/PowerManagement/AssertionTable.h"

#include "OculantPlatform/Foundation/Decimal.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Processes/RunningProcess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oculant {

namespace fs = std::filesystem;

// One assertion: an id unique within its record, the time its timeout counts from, and a
// properties object that passed validation.
struct AssertionTable::Entry {
    AssertionID id = 0;
    double timerStart = 0; // continuous-clock seconds when the timeout last started
    JSON properties = JSON::object();
};

// The content of one <pid>.json file; a record with no assertions is never written, because its
// file is removed instead.
struct AssertionTable::Record {
    std::int32_t pid = 0;
    std::uint64_t startTime = 0;
    std::string bootID;
    std::vector<Entry> assertions;
};

// The folder's lock file, held exclusively while a process rewrites its record or removes the
// records of ended processes, so that a removal never races a new owner of a reused pid.
class AssertionTable::Lock {
  public:
    // EINTR restarts the wait; a failed open or any other flock error leaves m_fd at -1, which
    // held() reports.
    explicit Lock(const fs::path& directory) {
        // 0600 whatever the umask; one left unopenable by an earlier run gets its mode back.
        m_fd = openPrivateFile(directory / ".lock", O_RDWR).release();
        if (m_fd < 0)
            return;
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~Lock() {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool held() const { return m_fd >= 0; }

  private:
    int m_fd = -1;
};

namespace {

// One counter, starting at 1, serves every table in the process.
std::atomic<AssertionID> nextAssertionID{1};

// Read once and cached; a missing or unreadable boot_id gives an empty text, and trailing newlines
// and spaces are trimmed so it compares equal to the value stored in records.
const std::string& currentBootID() {
    static const std::string id = [] {
        std::string text;
        try {
            text = readBoundedFile("/proc/sys/kernel/random/boot_id", 256).value_or("");
        } catch (const FileError&) {
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    }();
    return id;
}

// "<pid>.json" with a positive 32-bit pid written without leading zeros.
std::optional<std::int32_t> pidFromFileName(const std::string& name) {
    constexpr std::string_view suffix = ".json";
    // The pid part must have one to ten characters: e.g. "123.json" passes, while ".json" alone
    // and names longer than 15 characters do not.
    if (name.size() <= suffix.size() || name.size() > 10 + suffix.size())
        return std::nullopt;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::string_view digits = std::string_view(name).substr(0, name.size() - suffix.size());
    // A leading zero is refused so each pid has exactly one file name, the one recordPath writes.
    if (digits.empty() || digits[0] == '0')
        return std::nullopt;
    return Decimal::parse<std::int32_t>(digits);
}

// Keys must be 1 to 256 bytes long. Known keys get typed checks: the type must be a non-empty
// string of at most 256 bytes, the level only 0 or levelOn, and the timeout a finite non-negative
// number. Name, details and timeout action must be strings, and any other key takes any value but
// binary or discarded.
bool isValidProperty(std::string_view key, const JSON& value) {
    if (key.empty() || key.size() > 256)
        return false;
    if (key == assertionKey::type)
        return value.is_string() && !value.get_ref<const std::string&>().empty() &&
               value.get_ref<const std::string&>().size() <= 256;
    if (key == assertionKey::level) {
        if (!value.is_number_integer())
            return false;
        const auto level = value.get<std::int64_t>();
        return level == 0 || level == assertionKey::levelOn;
    }
    if (key == assertionKey::timeoutSeconds)
        return value.is_number() && std::isfinite(value.get<double>()) && value.get<double>() >= 0;
    if (key == assertionKey::name || key == assertionKey::details || key == assertionKey::timeoutAction)
        return value.is_string();
    return !value.is_binary() && !value.is_discarded();
}

// The type is required here, which applies at creation and to every record read back;
// setProperties checks each key itself and forbids the type instead.
bool isValidProperties(const JSON& properties) {
    if (!properties.is_object() || !properties.contains(assertionKey::type))
        return false;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (!isValidProperty(it.key(), it.value()))
            return false;
    }
    return true;
}

// Values travel through the record files, so they must survive being written and read back
// (text must be valid UTF-8, numbers finite).
bool survivesRecord(const JSON& value) {
    try {
        // The round-trip result is discarded; only whether encoding and decoding both succeed
        // matters.
        parseJSON(writeJSON(value));
        return true;
    } catch (const JSONEncodingError&) {
        return false;
    } catch (const JSONDecodeError&) {
        return false;
    }
}

// A missing or non-integer level counts as on, so an assertion created without one holds.
std::int64_t levelOf(const JSON& properties) {
    const auto it = properties.find(assertionKey::level);
    if (it == properties.end() || !it->is_number_integer())
        return assertionKey::levelOn;
    return it->get<std::int64_t>();
}

// A folder that others cannot write into, or only with the sticky bit (/tmp); owned by the
// user or by root.
bool isSafeParent(const fs::path& directory) {
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return false;
    // 022 is the group and other write bits; e.g. 1777 passes through the sticky bit, while 0775
    // fails.
    return (st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX) != 0;
}

enum class FolderState { missing, safe, unsafe };

// The table folder itself: a real directory (not a link) owned by the user.
FolderState checkTableFolder(const fs::path& directory, bool repairMode) {
    struct stat st {};
    // lstat rather than stat, so a symbolic link at the path is found unsafe instead of followed.
    if (::lstat(directory.c_str(), &st) != 0)
        return errno == ENOENT ? FolderState::missing : FolderState::unsafe;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return FolderState::unsafe;
    // In repair mode a wrong mode is changed to 0700, and the folder counts as unsafe only when
    // that fails; outside repair mode a wrong mode is still reported safe, and only the type and
    // owner decide.
    if ((st.st_mode & 07777) != 0700) {
        if (!repairMode || ::chmod(directory.c_str(), 0700) != 0)
            return repairMode ? FolderState::unsafe : FolderState::safe;
    }
    return FolderState::safe;
}

} // namespace

// Only a reference to the clock is kept, so the clock must outlive the table.
AssertionTable::AssertionTable(fs::path directory, const Clock& clock)
    : m_directory(std::move(directory)), m_clock(clock) {}

fs::path AssertionTable::defaultDirectory(const fs::path& runtimeDirectory) {
    return runtimeDirectory / "assertions";
}

fs::path AssertionTable::recordPath(std::int32_t pid) const {
    return m_directory / (std::to_string(pid) + ".json");
}

// Creates the parent chain, refuses a parent that others could write into, and creates the folder
// with 0700. An existing folder is accepted and then checked and repaired; an unsafe parent or
// folder gives notPrivileged.
std::int32_t AssertionTable::prepareDirectory() const {
    try {
        createDirectoryChain(m_directory.parent_path());
    } catch (const FileError&) {
        return assertionReturn::error;
    }
    if (!isSafeParent(m_directory.parent_path()))
        return assertionReturn::notPrivileged;
    if (::mkdir(m_directory.c_str(), 0700) != 0 && errno != EEXIST)
        return assertionReturn::error;
    return checkTableFolder(m_directory, true) == FolderState::safe ? assertionReturn::success
                                                                    : assertionReturn::notPrivileged;
}

// One bad entry refuses the whole record. So do a file the bounded read does not return, a decode
// error thrown while reading fields, and a pid, start time or id out of range. Too many assertions
// also refuse the record.
std::optional<AssertionTable::Record> AssertionTable::readRecord(const fs::path& path) const {
    const auto text = readBoundedFileQuietly(path, recordLimit);
    if (!text)
        return std::nullopt;
    try {
        const JSON value = parseJSON(*text);
        json::requireObject(value, "assertion record");
        Record record;
        const auto pid = json::integer(json::requireKey(value, "pid"), "pid");
        const auto startTime = json::integer(json::requireKey(value, "startTime"), "startTime");
        if (pid <= 0 || pid > INT32_MAX || startTime < 0)
            return std::nullopt;
        record.pid = static_cast<std::int32_t>(pid);
        record.startTime = static_cast<std::uint64_t>(startTime);
        record.bootID = json::string(json::requireKey(value, "bootID"), "bootID");
        const JSON& assertions = json::requireKey(value, "assertions");
        if (!assertions.is_array() || assertions.size() > maximumAssertionsPerProcess)
            return std::nullopt;
        for (const JSON& item : assertions) {
            json::requireObject(item, "assertion");
            Entry entry;
            const auto id = json::integer(json::requireKey(item, "id"), "id");
            // Zero, negative values and values above UINT32_MAX are refused before the cast.
            if (id <= 0 || id > UINT32_MAX)
                return std::nullopt;
            entry.id = static_cast<AssertionID>(id);
            entry.timerStart = json::number(json::requireKey(item, "timerStart"), "timerStart");
            entry.properties = json::requireKey(item, "properties");
            if (!isValidProperties(entry.properties))
                return std::nullopt;
            record.assertions.push_back(std::move(entry));
        }
        return record;
    } catch (const JSONDecodeError&) {
        return std::nullopt;
    }
}

// The cache is keyed by pid, so a forked child, whose getpid differs, reads its own start time; a
// failed read leaves the cache as it was and gives nothing.
std::optional<std::uint64_t> AssertionTable::ownStartTime() {
    // Called with m_mutex held.
    const std::int32_t pid = ::getpid();
    if (pid != m_ownPid) {
        const auto startTime = RunningProcess::startTime(pid);
        if (!startTime)
            return std::nullopt;
        m_ownPid = pid;
        m_ownStartTime = *startTime;
    }
    return m_ownStartTime;
}

std::optional<AssertionTable::Record> AssertionTable::ownRecord() {
    // Called with m_mutex held. The record is this process's while it names this pid, this
    // process's start time and this boot.
    const std::int32_t pid = ::getpid();
    const auto startTime = ownStartTime();
    if (!startTime)
        return std::nullopt;
    auto record = readRecord(recordPath(pid));
    // A file left by an earlier process with the same pid, or from another boot, fails here and
    // counts as no record, so changeOwnRecord starts fresh and overwrites it.
    if (!record || record->pid != pid || record->startTime != *startTime || record->bootID != currentBootID())
        return std::nullopt;
    return record;
}

bool AssertionTable::isLive(const Record& record) const {
    // A record from another boot is dead without asking about its process; otherwise the pid must
    // be running with the same start time, so a reused pid does not match.
    return record.bootID == currentBootID() && RunningProcess::isRunning(record.pid, record.startTime);
}

bool AssertionTable::isExpired(const Entry& entry, double now) const {
    const auto& p = entry.properties;
    const auto timeout = p.find(assertionKey::timeoutSeconds);
    const auto action = p.find(assertionKey::timeoutAction);
    if (timeout == p.end() || action == p.end() || !timeout->is_number() || !action->is_string())
        return false;
    if (action->get_ref<const std::string&>() != assertionKey::timeoutActionRelease)
        return false;
    const double seconds = timeout->get<double>();
    // A timeout of 0 never expires; e.g. timerStart 100 with TimeoutSeconds 30 expires once the
    // continuous clock reaches 130.
    return seconds > 0 && now >= entry.timerStart + seconds;
}

// The change gets the record, the current time and a flag already set when expiry removed entries,
// and returns a status; the record is written only when that status is success and the flag is
// set.
template <typename Change> std::int32_t AssertionTable::changeOwnRecord(Change&& change) {
    std::lock_guard guard(m_mutex);
    if (const auto status = prepareDirectory(); status != assertionReturn::success)
        return status;
    // The folder lock orders this rewrite against other processes' rewrites and sweeps, as the
    // mutex does for this process's threads.
    Lock lock(m_directory);
    if (!lock.held())
        return assertionReturn::error;

    const auto startTime = ownStartTime();
    if (!startTime)
        return assertionReturn::error;
    Record record = ownRecord().value_or(Record{::getpid(), *startTime, currentBootID(), {}});
    const double now = m_clock.continuous();
    const auto before = record.assertions.size();
    std::erase_if(record.assertions, [&](const Entry& entry) { return isExpired(entry, now); });
    // Entries dropped here for expiry are written out even when the change edits nothing else, as
    // long as it succeeds.
    bool changed = record.assertions.size() != before;

    const std::int32_t status = change(record, now, changed);
    if (status == assertionReturn::success && changed) {
        if (const auto written = writeOwnRecord(record); written != assertionReturn::success)
            return written;
    }
    // The sweep runs while the lock is still held, whatever status the change returned, but it is
    // skipped when writing the record failed.
    removeRecordsOfEndedProcesses();
    return status;
}

// An empty record deletes the file, and a file already missing counts as success. Otherwise the
// record is encoded, refused with noResources when it exceeds recordLimit, and handed to
// replaceRuntimeFile.
std::int32_t AssertionTable::writeOwnRecord(const Record& record) const {
    const fs::path path = recordPath(record.pid);
    if (record.assertions.empty()) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return assertionReturn::error;
        return assertionReturn::success;
    }
    JSON assertions = JSON::array();
    for (const Entry& entry : record.assertions) {
        JSON item = JSON::object();
        item["id"] = entry.id;
        item["timerStart"] = entry.timerStart;
        item["properties"] = entry.properties;
        assertions.push_back(std::move(item));
    }
    JSON value = JSON::object();
    value["pid"] = record.pid;
    value["startTime"] = record.startTime;
    value["bootID"] = record.bootID;
    value["assertions"] = std::move(assertions);
    std::string text;
    try {
        text = writeJSON(value);
    } catch (const JSONEncodingError&) {
        return assertionReturn::badArgument;
    }
    if (text.size() > recordLimit)
        return assertionReturn::noResources;
    try {
        replaceRuntimeFile(path, text);
    } catch (const FileError&) {
        return assertionReturn::error;
    }
    return assertionReturn::success;
}

void AssertionTable::removeRecordsOfEndedProcesses() const {
    // Called with the folder's lock held.
    std::error_code ec;
    fs::directory_iterator it(m_directory, ec), end;
    std::size_t seen = 0;
    const std::int32_t self = ::getpid();
    // Every directory entry counts toward maximumProcessFiles, including names that are not
    // records, and a listing error ends the sweep quietly.
    for (; !ec && it != end && seen < maximumProcessFiles; it.increment(ec), ++seen) {
        const auto pid = pidFromFileName(it->path().filename().string());
        // This process's own file is skipped, and a file whose pid field disagrees with its name
        // is left alone.
        if (!pid || *pid == self)
            continue;
        const auto record = readRecord(it->path());
        // Unlink errors are ignored, so a file that cannot be removed stays until a later sweep.
        if (record && record->pid == *pid && !isLive(*record))
            ::unlink(it->path().c_str());
    }
}

// Read-only: it takes no folder lock, deletes nothing and does not repair the folder's mode.
std::optional<std::vector<AssertionTable::Record>> AssertionTable::liveRecords() const {
    std::vector<Record> records;
    // A missing parent lists nothing; one that is unsafe or cannot be looked at fails the listing.
    std::error_code parentError;
    const bool parentExists = fs::exists(m_directory.parent_path(), parentError);
    // A parent that fails only because it does not exist passes on to the missing-folder case and
    // gives an empty list; one that exists, or whose existence cannot be determined, fails the
    // listing.
    if (!isSafeParent(m_directory.parent_path()) && (parentExists || parentError))
        return std::nullopt;
    switch (checkTableFolder(m_directory, false)) {
    case FolderState::missing:
        return records;
    case FolderState::unsafe:
        return std::nullopt;
    case FolderState::safe:
        break;
    }
    std::error_code ec;
    fs::directory_iterator it(m_directory, ec), end;
    if (ec)
        return std::nullopt;
    const double now = m_clock.continuous();
    std::size_t seen = 0;
    for (; !ec && it != end && seen < maximumProcessFiles; it.increment(ec), ++seen) {
        const auto pid = pidFromFileName(it->path().filename().string());
        if (!pid)
            continue;
        auto record = readRecord(it->path());
        if (!record || record->pid != *pid || !isLive(*record))
            continue;
        // Expired entries are dropped only from the copy; the file keeps them until its owner next
        // changes its record.
        std::erase_if(record->assertions, [&](const Entry& entry) { return isExpired(entry, now); });
        if (!record->assertions.empty())
            records.push_back(std::move(*record));
    }
    return records;
}

std::int32_t AssertionTable::createWithProperties(const JSON& properties, AssertionID& assertion) {
    // Properties are checked before any lock or file is touched, so a bad argument changes
    // nothing.
    if (!isValidProperties(properties) || !survivesRecord(properties))
        return assertionReturn::badArgument;
    return changeOwnRecord([&](Record& record, double now, bool& changed) {
        if (record.assertions.size() >= maximumAssertionsPerProcess)
            return assertionReturn::noResources;
        AssertionID id = 0;
        // The loop skips 0 after the counter wraps around and skips any id still present in this
        // record, so ids stay unique within a record.
        do {
            id = nextAssertionID.fetch_add(1);
        } while (id == 0 || std::any_of(record.assertions.begin(), record.assertions.end(),
                                        [&](const Entry& e) { return e.id == id; }));
        // A new entry's timeout counts from now.
        record.assertions.push_back(Entry{id, now, properties});
        changed = true;
        assertion = id;
        return assertionReturn::success;
    });
}

// Goes through setProperties with a one-key object, so the same checks apply and setting the type
// is refused.
std::int32_t AssertionTable::setProperty(AssertionID assertion, std::string_view key, const JSON& value) {
    JSON properties = JSON::object();
    properties[std::string(key)] = value;
    return setProperties(assertion, properties);
}

std::int32_t AssertionTable::setProperties(AssertionID assertion, const JSON& properties) {
    // The type is fixed at creation.
    if (!properties.is_object() || properties.contains(assertionKey::type))
        return assertionReturn::badArgument;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (!isValidProperty(it.key(), it.value()))
            return assertionReturn::badArgument;
    }
    if (!survivesRecord(properties))
        return assertionReturn::badArgument;
    return changeOwnRecord([&](Record& record, double now, bool& changed) {
        const auto entry = std::find_if(record.assertions.begin(), record.assertions.end(),
                                        [&](const Entry& e) { return e.id == assertion; });
        if (entry == record.assertions.end())
            return assertionReturn::notFound;
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            if (it.key() == assertionKey::timeoutSeconds) {
                // Setting the timeout starts it again.
                changed = changed || entry->timerStart != now;
                entry->timerStart = now;
            }
            // operator[] adds a missing key, so new properties are merged in and existing ones
            // overwritten; values that are already equal leave the record unwritten.
            auto& slot = entry->properties[it.key()];
            if (slot != it.value()) {
                slot = it.value();
                changed = true;
            }
        }
        return assertionReturn::success;
    });
}

std::int32_t AssertionTable::release(AssertionID assertion) {
    // An unknown id, including one that just expired, gives notFound, and then nothing is written.
    return changeOwnRecord([&](Record& record, double, bool& changed) {
        const auto before = record.assertions.size();
        std::erase_if(record.assertions, [&](const Entry& e) { return e.id == assertion; });
        if (record.assertions.size() == before)
            return assertionReturn::notFound;
        changed = true;
        return assertionReturn::success;
    });
}

std::optional<JSON> AssertionTable::copyProperties(AssertionID assertion) {
    std::lock_guard guard(m_mutex);
    // Reads without the folder lock and without repairing the folder; an expired entry reads as
    // absent though its file may still list it.
    if (checkTableFolder(m_directory, false) != FolderState::safe)
        return std::nullopt;
    const auto record = ownRecord();
    if (!record)
        return std::nullopt;
    const double now = m_clock.continuous();
    for (const Entry& entry : record->assertions) {
        if (entry.id == assertion)
            return isExpired(entry, now) ? std::nullopt : std::optional<JSON>(entry.properties);
    }
    return std::nullopt;
}

// Each live process with an unexpired assertion appears once, keyed by pid, with its properties in
// record order.
std::optional<std::map<std::int32_t, std::vector<JSON>>> AssertionTable::copyAssertionsByProcess() {
    std::lock_guard guard(m_mutex);
    const auto records = liveRecords();
    if (!records)
        return std::nullopt;
    std::map<std::int32_t, std::vector<JSON>> result;
    for (const Record& record : *records) {
        auto& list = result[record.pid];
        for (const Entry& entry : record.assertions)
            list.push_back(entry.properties);
    }
    return result;
}

std::optional<std::map<std::string, std::int64_t>> AssertionTable::copyAssertionsStatus() {
    std::lock_guard guard(m_mutex);
    const auto records = liveRecords();
    if (!records)
        return std::nullopt;
    // Both standard types always appear, at 0 unless a live assertion holds them, and other types
    // are added from the records. A type's value is 1 when any assertion of it has a non-zero
    // level; e.g. one entry at level 0 and one at a non-zero level give 1.
    std::map<std::string, std::int64_t> status{{"PreventUserIdleDisplaySleep", 0},
                                               {"PreventUserIdleSystemSleep", 0}};
    for (const Record& record : *records) {
        for (const Entry& entry : record.assertions) {
            // The type key is always a string here, because readRecord accepted only such
            // properties, so at() finds it.
            auto& level = status[entry.properties.at(std::string(assertionKey::type)).get<std::string>()];
            if (levelOf(entry.properties) != 0)
                level = 1;
        }
    }
    return status;
}

} // namespace oculant
