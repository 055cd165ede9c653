#pragma once

#include "OculantPlatform/Foundation/Files.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace oculant {

// The one rule for every file Oculant keeps in its state folder: whatever stands where a file of
// ours belongs and is not one (a folder, a symbolic link, a FIFO, a socket or device, another
// user's file) is set aside, renamed beside it, and the file is made again. Only what stands at
// the path decides (lstat); a file of ours that cannot be opened for another reason (too many
// open files, an I/O error) is never moved. The state folder's own path is never set aside: a
// link there is the user's (see stateFolderProblem).

// What stands where a file of ours belongs.
enum class EntryStanding {
    nothing,   // no entry at the path
    ownFile,   // a regular file of `user`'s
    stray,     // anything else: to be set aside
    unknown,   // the path cannot be examined (its folder is missing or unreadable, say)
};

// Looks at `path` itself, never through a final symbolic link. `user` is whose files count as
// ours: the effective user, or another one in tests (CI runs as root).
EntryStanding entryStanding(const std::filesystem::path& path, uid_t user);

// What belongs at a path of ours: a regular file, or (for "recovery") a folder.
enum class EntryKind { file, folder };

// One entry moved out of the way: `to` is empty when an empty folder was removed instead.
struct SetAsideEntry {
    std::filesystem::path from;
    std::filesystem::path to;
    std::string what; // "a folder", "a link", "a pipe", "another user’s file", ...
    EntryKind belongs = EntryKind::file; // what Oculant made again at `from`

    friend bool operator==(const SetAsideEntry&, const SetAsideEntry&) = default;
};

// Between an entry's name and the time it was set aside.
inline constexpr std::string_view setAsideMarker = ".set-aside-";

// Thrown when another process (or another acquirer in this one) is setting aside an entry in the
// same folder at this moment. Nothing was moved; the caller waits as for a held lock and tries
// again.
class SetAsideBusy : public FileError {
  public:
    explicit SetAsideBusy(const std::filesystem::path& path);
};

// How one path is repaired.
struct SetAsideRule {
    EntryKind belongs = EntryKind::file;
    // Runs once what stands at the path has been judged stray and before it is moved, while the
    // folder is held for the repair; tests put a second acquirer here.
    std::function<void()> afterJudging;
};

// Moves a stray entry at `path` out of the way of the file (or folder) of ours that belongs
// there: an empty folder is removed, anything else renamed beside it to
// "<name>.set-aside-<UTC time>" (a link is renamed, never followed). What is set aside is kept:
// nothing is ever deleted but an empty folder, so every path told stays true. Nothing happens,
// and nothing is answered, while nothing or an entry of ours stands there or the path cannot be
// examined. Repairs in one folder take turns (an exclusive flock on the folder around the
// judging and the move), so that two acquirers of one path never both repair it: SetAsideBusy
// while another holds its turn. Should the entry moved prove not to be the one judged (it was
// replaced meanwhile) and be one of ours, it is put back. Each move is kept for
// `takeSetAsideNotices`. Throws FileError when the entry cannot be moved.
std::optional<SetAsideEntry> setAsideStrayEntry(const std::filesystem::path& path, uid_t user,
                                                const SetAsideRule& rule = {});
std::optional<SetAsideEntry> setAsideStrayEntry(const std::filesystem::path& path);

// The sentence that tells the user of one move, naming both paths.
std::string setAsideText(const SetAsideEntry& entry);

// The moves made in this process since the last call, oldest first; the application takes them
// to tell the user. Safe from any thread.
std::vector<SetAsideEntry> takeSetAsideNotices();

// Why the state folder `directory` cannot be used, in the user's words and naming the path, when
// something other than a folder stands there: a file, or a link to nothing (naming where it
// points). Nothing when a folder (or a link to one) stands there or nothing does.
std::optional<std::string> stateFolderProblem(const std::filesystem::path& directory);

} // namespace oculant
