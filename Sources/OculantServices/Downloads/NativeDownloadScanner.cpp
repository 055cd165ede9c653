/*
 * Reads a download folder or a single download item into a DownloadSnapshot that records, per
 * path, the size, modification time, device and inode, examining items without following links.
 * `read` checks what kind of thing the target is, then lists the folder or takes the item, and
 * hands each partial item to a Scan. The Scan walks that item's tree with its own stack, counts
 * every entry against one shared maximum and checks the stop token before each. `readInBackground`
 * runs `read` on a detached thread and posts its outcome through a shared BackgroundScan, whose
 * mutex guards the executor pointer and the completion, so that a cancel from the main thread
 * drops a late result.
 */
#include "OculantServices/Downloads/NativeDownloadScanner.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantCore/ClosedLid/Power/CancellationError.h"
#include "OculantPlatform/Foundation/Executor.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/Files.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace oculant {

namespace {

constexpr const char* folderUnavailableText = "The selected download folder is unavailable.";
constexpr const char* tooManyEntriesText = "This folder has too many entries. Choose an individual download instead.";
constexpr const char* notAFileText = "Choose a file or a browser's partial download package.";
constexpr const char* linkOrSpecialText = "Choose a regular file or download folder, without symbolic links.";

[[noreturn]] void fail(const std::string& context, int error) {
    // ENOTDIR counts as missing too, as when a component of the path is no longer a directory; the
    // vanish check in `inspect` and `isMissing` both rest on this kind.
    const auto kind = (error == ENOENT || error == ENOTDIR) ? FileError::Kind::missing : FileError::Kind::system;
    throw FileError(kind, error, systemErrorText(context, error));
}

// The item itself, a final symbolic link not followed.
struct stat attributes(const std::string& path) {
    struct stat status {};
    if (::fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        fail("Read attributes of " + path, errno);
    return status;
}

// The names in a directory, "." and ".." left out. The directory is opened without following
// a link, so an item replaced by a link since it was examined is not listed through it.
std::vector<std::string> entries(const std::string& path) {
    // O_NOFOLLOW makes a final link fail with ELOOP. That is a system failure, not a missing one,
    // so it is never skipped as vanished.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        fail("List " + path, errno);
    DIR* directory = ::fdopendir(fd.get());
    if (!directory)
        fail("List " + path, errno);
    // Released only after fdopendir succeeded. From here on closedir closes the descriptor, and
    // before this point the FileDescriptor still closes it on failure.
    fd.release();
    std::vector<std::string> names;
    for (;;) {
        // A null readdir means either the end or an error. Only an errno changed from zero tells
        // the two apart.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (!entry)
            break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    // Saved before closedir, which may overwrite errno.
    const int error = errno;
    ::closedir(directory);
    if (error != 0)
        fail("List " + path, error);
    return names;
}

std::string child(const std::string& folder, const std::string& name) {
    // "/dl" and "/dl/" both give "/dl/a" for the name "a".
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "/dl/x.part" gives "x.part"; a path ending in a slash gives "", which isPartialName rejects.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isMissingFailure(const FileError& error) { return error.kind() == FileError::Kind::missing; }

// One scan's shared counter and map.
class Scan {
public:
    Scan(std::size_t maximum, std::stop_token stop) : m_maximum(maximum), m_stop(std::move(stop)) {}

    void checkCancellation() const {
        if (m_stop.stop_requested())
            throw CancellationError();
    }

    void count() {
        // The count spans the whole read. In folder mode a partial entry costs one count when
        // listed and another as the root of its inspection. With a maximum of 10000, the 10001st
        // count throws.
        if (++m_count > m_maximum)
            throw InputError(tooManyEntriesText);
    }

    // Inspects `root` and everything inside it, to any depth, with an explicit stack so that a
    // deeply nested tree cannot exhaust the thread's stack. Items that vanish during the scan
    // are skipped, except `root` itself when `rootMayVanish` is false.
    void inspect(const std::string& root, bool rootMayVanish) {
        struct Pending {
            std::string path;
            bool mayVanish;
        };
        std::vector<Pending> stack{{root, rootMayVanish}};
        while (!stack.empty()) {
            Pending item = std::move(stack.back());
            stack.pop_back();
            // Checked before counting, so a stopped scan ends with CancellationError even when it
            // is also over the limit.
            checkCancellation();
            count();
            try {
                const struct stat status = attributes(item.path);
                const bool isDirectory = S_ISDIR(status.st_mode);
                // InputError is not a FileError, so a link or special item fails the read even
                // where a vanished item would be skipped.
                if (!isDirectory && !S_ISREG(status.st_mode))
                    throw InputError(linkOrSpecialText);
                // Directories record size 0. The time keeps its fraction: 12 s and 250000000 ns
                // give 12.25.
                m_snapshot.files[item.path] = DownloadFileState{
                    isDirectory ? 0 : static_cast<std::uint64_t>(status.st_size),
                    Date::fromUnix(static_cast<double>(status.st_mtim.tv_sec) +
                                   static_cast<double>(status.st_mtim.tv_nsec) / 1e9),
                    static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
                if (!isDirectory)
                    continue;
                const std::vector<std::string> names = entries(item.path);
                // Pushed in reverse, so that children are inspected in listing order.
                for (auto name = names.rbegin(); name != names.rend(); ++name)
                    stack.push_back({child(item.path, *name), true});
            } catch (const FileError& error) {
                // Only a missing failure of an item marked mayVanish is swallowed. A file-mode
                // root is pushed with false, so its disappearance propagates.
                if (!(item.mayVanish && isMissingFailure(error)))
                    throw;
            }
        }
    }

    // Moves the snapshot out, so a Scan yields it once.
    DownloadSnapshot take() { return std::move(m_snapshot); }

private:
    std::size_t m_maximum;
    std::stop_token m_stop;
    std::size_t m_count = 0;
    DownloadSnapshot m_snapshot;
};

// A scan on its own thread. Cancelling stops it and makes sure its outcome is never delivered.
struct BackgroundScan {
    std::mutex mutex;
    std::stop_source stop;
    Executor* executor = nullptr;
    DownloadReadCompletion completion;

    // The posted task holds `self`, which keeps the BackgroundScan alive until it runs. An
    // executor cleared by `cancel` means nothing is posted.
    void deliver(std::shared_ptr<BackgroundScan> self, DownloadReadOutcome outcome) {
        std::lock_guard lock(mutex);
        if (!executor)
            return;
        executor->post([self = std::move(self), outcome = std::move(outcome)]() mutable {
            DownloadReadCompletion taken;
            {
                // The completion is moved out under the lock and called outside it. A cancel that
                // lands between posting and running leaves it empty, so nothing is called.
                std::lock_guard taking(self->mutex);
                taken = std::move(self->completion);
                self->completion = nullptr;
            }
            if (taken)
                taken(std::move(outcome));
        });
    }

    void cancel() {
        // Declared before the lock, so the dropped completion is destroyed after the mutex is
        // released.
        DownloadReadCompletion dropped;
        std::lock_guard lock(mutex);
        stop.request_stop();
        executor = nullptr;
        dropped = std::move(completion);
        completion = nullptr;
    }
};

} // namespace

namespace NativeDownloadScanner {

bool isPartialName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A name that only starts with a dot has no extension.
    if (dot == std::string_view::npos || dot == 0)
        return false;
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

DownloadSnapshot read(const DownloadTarget& target, std::size_t maximumEntries, std::stop_token stop) {
    Scan scan(maximumEntries, std::move(stop));
    const std::string path = target.url.string();
    const struct stat status = attributes(path);
    if (target.mode == DownloadTarget::Mode::folder) {
        if (!S_ISDIR(status.st_mode))
            throw InputError(folderUnavailableText);
        // Every entry costs a count, but only partial ones are examined.
        for (const std::string& name : entries(path)) {
            scan.checkCancellation();
            scan.count();
            if (isPartialName(name))
                scan.inspect(child(path, name), true);
        }
    } else {
        // A directory is accepted only when its own name is partial: "/dl/video.part" passes,
        // while "/dl/photos" throws notAFileText.
        const bool package = S_ISDIR(status.st_mode) && isPartialName(lastComponent(path));
        if (!S_ISREG(status.st_mode) && !package)
            throw InputError(notAFileText);
        scan.inspect(path, false);
    }
    return scan.take();
}

DownloadRead readInBackground(Executor& executor) {
    return [&executor](const DownloadTarget& target, DownloadReadCompletion completion) -> std::function<void()> {
        auto scan = std::make_shared<BackgroundScan>();
        scan->executor = &executor;
        scan->completion = std::move(completion);
        try {
            // The thread owns copies of `scan` and `target`, so both outlive this call.
            std::thread([scan, target, stop = scan->stop.get_token()] {
                DownloadReadOutcome outcome;
                try {
                    outcome = read(target, defaultMaximumEntries, stop);
                } catch (...) {
                    // Every failure, cancellation and input errors included, becomes the outcome.
                    outcome = std::current_exception();
                }
                scan->deliver(scan, std::move(outcome));
            }).detach();
        } catch (...) {
            // No thread to scan on: the scan fails, later, like any other.
            scan->deliver(scan, std::current_exception());
        }
        // The handle holds the scan, so cancelling after the result was posted still keeps the
        // completion from running.
        return [scan] { scan->cancel(); };
    };
}

bool isMissing(const std::exception_ptr& failure) {
    if (!failure)
        return false;
    try {
        // Rethrown only to test its type; InputError, CancellationError and the rest answer false.
        std::rethrow_exception(failure);
    } catch (const FileError& error) {
        return isMissingFailure(error);
    } catch (...) {
        return false;
    }
}

} // namespace NativeDownloadScanner

} // namespace oculant
