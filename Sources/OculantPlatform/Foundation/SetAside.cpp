#include "OculantPlatform/Foundation/SetAside.h"

#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/Files.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <sys/file.h>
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

// Whether what `status` describes is the entry of ours that belongs at its path.
bool isOurs(const struct stat& status, uid_t user, EntryKind belongs) {
    const bool fits = belongs == EntryKind::folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
    return fits && status.st_uid == user;
}

// Renames `from` to `to` unless something stands at `to` (EEXIST then).
int renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return -1;
    // A file system without the flag: look first.
    struct stat taken {};
    if (::lstat(to.c_str(), &taken) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

// A folder's turn for setting entries aside: an exclusive flock on the folder itself, held while
// this lives. Every repair of an entry in the folder judges and moves within its turn, so that
// two acquirers of one path never move what the other has just made. A turn is held for a rename
// at most; one held elsewhere is waited for a little before it counts as busy.
class RepairTurn {
  public:
    explicit RepairTurn(const fs::path& folder)
        : m_folder(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (!m_folder.valid())
            return; // the move meets what is wrong with the folder and says so
        constexpr int tries = 50;
        for (int attempt = 0; attempt < tries; ++attempt) {
            if (::flock(m_folder.get(), LOCK_EX | LOCK_NB) == 0)
                return;
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                return; // a file system without flock on folders: repairs go on without turns
            ::usleep(1000);
        }
        m_busy = true;
    }
    bool busy() const { return m_busy; }

  private:
    FileDescriptor m_folder; // closing it ends the turn
    bool m_busy = false;
};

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
        return status.st_uid == user ? "a folder" : "another user’s folder";
    if (S_ISLNK(status.st_mode))
        return "a link";
    if (S_ISFIFO(status.st_mode))
        return "a pipe";
    if (S_ISREG(status.st_mode))
        return status.st_uid == user ? "a file" : "another user’s file";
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

SetAsideBusy::SetAsideBusy(const fs::path& path)
    : FileError(FileError::Kind::system, EWOULDBLOCK, systemErrorText("Set aside " + path.string(), EWOULDBLOCK),
                path) {}

std::optional<SetAsideEntry> setAsideStrayEntry(const fs::path& path, uid_t user, const SetAsideRule& rule) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || isOurs(status, user, rule.belongs))
        return std::nullopt;
    // 1. Take the folder's turn, then judge again: what another acquirer did before counts.
    const RepairTurn turn(path.parent_path().empty() ? fs::path(".") : path.parent_path());
    if (turn.busy())
        throw SetAsideBusy(path);
    if (::lstat(path.c_str(), &status) != 0 || isOurs(status, user, rule.belongs))
        return std::nullopt;
    if (rule.afterJudging)
        rule.afterJudging();
    // 2. An empty folder holds nothing to keep: it goes.
    if (S_ISDIR(status.st_mode) && isEmptyFolder(path) && ::rmdir(path.c_str()) == 0) {
        const SetAsideEntry entry{path, {}, "an empty folder", rule.belongs};
        keepNotice(entry);
        return entry;
    }
    // 3. Anything else is renamed beside it, under a name nothing has yet.
    const std::string stamp = timeStamp();
    fs::path aside = path.string() + std::string(setAsideMarker) + stamp;
    int renamed = 0;
    for (int n = 2;; ++n) {
        renamed = renameWithoutReplacing(path, aside);
        if (renamed == 0 || errno != EEXIST)
            break;
        aside = path.string() + std::string(setAsideMarker) + stamp + "-" + std::to_string(n);
    }
    if (renamed != 0) {
        const int error = errno;
        if (error == ENOENT)
            return std::nullopt; // gone meanwhile: the way is clear
        throw FileError(FileError::Kind::system, error, systemErrorText("Set aside " + path.string(), error));
    }
    // 4. The entry moved must be the stray judged: one of ours that took its place meanwhile
    // (made by an acquirer that found the path empty) goes back where it was. What is moved
    // decides, not its inode number, which a removed stray hands on to a file made at once.
    struct stat moved {};
    if (::lstat(aside.c_str(), &moved) == 0) {
        if (isOurs(moved, user, rule.belongs) && renameWithoutReplacing(aside, path) == 0)
            return std::nullopt;
        status = moved;
    }
    const SetAsideEntry entry{path, aside, kindOf(status, user), rule.belongs};
    keepNotice(entry);
    return entry;
}

std::optional<SetAsideEntry> setAsideStrayEntry(const fs::path& path) {
    return setAsideStrayEntry(path, ::geteuid());
}

std::string setAsideText(const SetAsideEntry& entry) {
    const char* belongs = entry.belongs == EntryKind::folder ? "folder" : "file";
    if (entry.to.empty())
        return fmt::format("Oculant removed an empty folder that stood where its {} {} goes, and made the {} "
                           "again.",
                           belongs, entry.from.string(), belongs);
    return fmt::format("Oculant found {} where its {} {} goes. It moved it to {} and made the {} again.",
                       entry.what, belongs, entry.from.string(), entry.to.string(), belongs);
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
