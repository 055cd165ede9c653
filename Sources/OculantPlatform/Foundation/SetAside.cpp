#include "OculantPlatform/Foundation/SetAside.h"

#include "OculantPlatform/Foundation/Files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <dirent.h>
#include <fmt/format.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace oculant {

namespace fs = std::filesystem;

namespace {

std::mutex& noticesLock() {
    static std::mutex lock;
    return lock;
}

std::vector<SetAsideEntry>& notices() {
    static std::vector<SetAsideEntry> entries;
    return entries;
}

void keepNotice(const SetAsideEntry& entry) {
    std::lock_guard lock(noticesLock());
    notices().push_back(entry);
}

// "20261216T110012.345678Z": sorts as the time it names.
std::string timeStamp() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}.{:06}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec, micros % 1000000);
}

bool isEmptyFolder(const fs::path& path) {
    DIR* listing = ::opendir(path.c_str());
    if (!listing)
        return false;
    bool empty = true;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(listing);
    return empty;
}

// What kind of entry stands at `path`, in words, for the sentence that tells of its move.
std::string kindOf(const struct stat& status, uid_t user) {
    if (S_ISDIR(status.st_mode))
        return "a folder";
    if (S_ISLNK(status.st_mode))
        return "a link";
    if (S_ISFIFO(status.st_mode))
        return "a pipe";
    if (S_ISREG(status.st_mode) && status.st_uid != user)
        return "another user’s file";
    return "something that isn’t a file";
}

} // namespace

EntryStanding entryStanding(const fs::path& path, uid_t user) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT ? EntryStanding::nothing : EntryStanding::unknown;
    if (S_ISREG(status.st_mode) && status.st_uid == user)
        return EntryStanding::ownFile;
    return EntryStanding::stray;
}

std::optional<SetAsideEntry> setAsideStrayEntry(const fs::path& path, uid_t user) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || (S_ISREG(status.st_mode) && status.st_uid == user))
        return std::nullopt;
    if (S_ISDIR(status.st_mode) && isEmptyFolder(path) && ::rmdir(path.c_str()) == 0) {
        const SetAsideEntry entry{path, {}, "an empty folder"};
        keepNotice(entry);
        return entry;
    }
    const std::string stamp = timeStamp();
    fs::path aside = path.string() + std::string(setAsideMarker) + stamp;
    struct stat taken {};
    for (int n = 2; ::lstat(aside.c_str(), &taken) == 0; ++n)
        aside = path.string() + std::string(setAsideMarker) + stamp + "-" + std::to_string(n);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return std::nullopt; // gone meanwhile: the way is clear
        throw FileError(FileError::Kind::system, error, systemErrorText("Set aside " + path.string(), error));
    }
    const SetAsideEntry entry{path, aside, kindOf(status, user)};
    keepNotice(entry);
    pruneSetAsideEntries(path);
    return entry;
}

std::optional<SetAsideEntry> setAsideStrayEntry(const fs::path& path) {
    return setAsideStrayEntry(path, ::geteuid());
}

void pruneSetAsideEntries(const fs::path& path, std::size_t kept) {
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const std::string prefix = path.filename().string() + std::string(setAsideMarker);
    // Entries named by the time they were set aside sort by it; any other suffix counts as older.
    std::vector<std::pair<std::string, fs::path>> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix))
            continue;
        const std::string suffix = name.substr(prefix.size());
        const bool timed = suffix.size() >= 9 && std::all_of(suffix.begin(), suffix.begin() + 8, ::isdigit) &&
                           suffix[8] == 'T';
        found.emplace_back(timed ? suffix : std::string(), it->path());
    }
    if (found.size() <= kept)
        return;
    std::sort(found.begin(), found.end());
    for (std::size_t i = 0; i + kept < found.size(); ++i) {
        std::error_code ignored;
        fs::remove_all(found[i].second, ignored); // never follows a link
    }
}

std::string setAsideText(const SetAsideEntry& entry) {
    if (entry.to.empty())
        return fmt::format("Oculant removed an empty folder that stood where its file {} goes, and made the file "
                           "again.",
                           entry.from.string());
    return fmt::format("Oculant found {} where its file {} goes. It moved it to {} and made the file again.",
                       entry.what, entry.from.string(), entry.to.string());
}

std::vector<SetAsideEntry> takeSetAsideNotices() {
    std::lock_guard lock(noticesLock());
    return std::exchange(notices(), {});
}

std::optional<std::string> stateFolderProblem(const fs::path& directory) {
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0)
        return std::nullopt;
    struct stat followed {};
    const bool reaches = ::stat(directory.c_str(), &followed) == 0;
    if (reaches && S_ISDIR(followed.st_mode))
        return std::nullopt;
    if (S_ISLNK(status.st_mode)) {
        std::error_code error;
        const fs::path target = fs::read_symlink(directory, error);
        if (!reaches)
            return fmt::format("Oculant can’t use its state folder {}: it’s a link to {}, which isn’t there. "
                               "Reconnect that disk or point the link at a folder, then try again.",
                               directory.string(), target.string());
        return fmt::format("Oculant can’t use its state folder {}: it’s a link to {}, which isn’t a folder. "
                           "Point the link at a folder, then try again.",
                           directory.string(), target.string());
    }
    return fmt::format("Oculant can’t use its state folder {}: a file stands there. Move that file away, then "
                       "try again.",
                       directory.string());
}

} // namespace oculant
