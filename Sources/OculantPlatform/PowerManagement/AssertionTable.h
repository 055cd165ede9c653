#pragma once

#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/PowerManagement/PowerAsserting.h"

#include <cstddef>
#include <filesystem>
#include <mutex>

namespace oculant {

// The power assertions of all processes of the user: one small file per process,
// <directory>/<pid>.json, rewritten atomically by its owner under the folder's lock file, and
// never synced to disk: a record names its owner by pid, process start time and boot, so it
// means nothing after a restart, and a reused pid never keeps an assertion alive. An assertion
// whose owner is gone, or whose "TimeoutSeconds" passed on the continuous clock with
// "TimeoutAction" "TimeoutActionRelease", counts as released.
//
// The folder is kept private (0700, owned by the user, not a symbolic link), and its files are
// 0600, whatever the umask (a lock file left with another mode gets 0600 back); files found in it
// are read as untrusted input: bounded, never through a link, strictly decoded, and ignored
// when they do not fit.
class AssertionTable final : public PowerAsserting {
  public:
    static constexpr std::size_t recordLimit = 1024 * 1024;
    static constexpr std::size_t maximumAssertionsPerProcess = 64;
    static constexpr std::size_t maximumProcessFiles = 4096;

    explicit AssertionTable(std::filesystem::path directory, const Clock& clock = SystemClock::shared());

    // The user's table in the runtime directory that every Oculant process of the user shares
    // (`runtimeDirectory(root, environment)`): its "assertions/".
    static std::filesystem::path defaultDirectory(const std::filesystem::path& runtimeDirectory);

    const std::filesystem::path& directory() const { return m_directory; }

    std::int32_t createWithProperties(const JSON& properties, AssertionID& assertion) override;
    std::int32_t setProperty(AssertionID assertion, std::string_view key, const JSON& value) override;
    std::int32_t setProperties(AssertionID assertion, const JSON& properties) override;
    std::int32_t release(AssertionID assertion) override;
    std::optional<JSON> copyProperties(AssertionID assertion) override;
    std::optional<std::map<std::int32_t, std::vector<JSON>>> copyAssertionsByProcess() override;
    std::optional<std::map<std::string, std::int64_t>> copyAssertionsStatus() override;

  private:
    struct Entry;
    struct Record;
    class Lock;

    std::filesystem::path recordPath(std::int32_t pid) const;
    std::int32_t prepareDirectory() const;
    std::optional<Record> readRecord(const std::filesystem::path& path) const;
    std::optional<std::uint64_t> ownStartTime();
    std::optional<Record> ownRecord();
    bool isLive(const Record& record) const;
    bool isExpired(const Entry& entry, double now) const;
    template <typename Change> std::int32_t changeOwnRecord(Change&& change);
    std::int32_t writeOwnRecord(const Record& record) const;
    void removeRecordsOfEndedProcesses() const;
    std::optional<std::vector<Record>> liveRecords() const;

    std::filesystem::path m_directory;
    const Clock& m_clock;
    std::mutex m_mutex;
    // This process's start time, read once per pid (a forked child reads its own).
    std::int32_t m_ownPid = 0;
    std::uint64_t m_ownStartTime = 0;
};

} // namespace oculant
