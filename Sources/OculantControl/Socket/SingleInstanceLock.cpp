#include "OculantControl/Socket/SingleInstanceLock.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Socket/SocketError.h"
#include "OculantControl/Socket/SocketText.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/SetAside.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace oculant {

namespace {

// The lock file, opened without following a symbolic link, and locked. Throws SocketError and
// InputError as the constructor says.
FileDescriptor lockedFile(const std::filesystem::path& file) {
    FileDescriptor lock = openPrivateFile(file, O_RDWR);
    if (!lock.valid())
        throw SocketError("Open app lock", errno);
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK)
            throw InputError(SocketText::alreadyRunning);
        throw SocketError("Open app lock", error);
    }
    return lock;
}

} // namespace

SingleInstanceLock::SingleInstanceLock(const std::filesystem::path& stateDirectory,
                                       std::function<void()> afterJudging)
    : m_file(stateDirectory / fileName), m_afterJudging(std::move(afterJudging)) {
    // A file, or a link to nothing, at the state folder's own path is never moved: the start
    // ends, saying so in words.
    if (const auto problem = stateFolderProblem(stateDirectory))
        throw FileError(FileError::Kind::system, ENOTDIR, *problem);
    createDirectoryChain(stateDirectory);
    // A folder, a link or a FIFO where the lock file goes.
    (void)setAsideStrayEntry(m_file, ::geteuid(), SetAsideRule{EntryKind::file, m_afterJudging});
    m_descriptor = lockedFile(m_file);
}

bool SingleInstanceLock::named() const {
    struct stat held {};
    struct stat named {};
    return m_descriptor.valid() && ::fstat(m_descriptor.get(), &held) == 0 &&
           ::lstat(m_file.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool SingleInstanceLock::keep() {
    if (named())
        return true;
    if (stateFolderProblem(m_file.parent_path()))
        return false; // never replaced: the lock is taken again once a folder stands there
    try {
        createDirectoryChain(m_file.parent_path());
        (void)setAsideStrayEntry(m_file, ::geteuid(), SetAsideRule{EntryKind::file, m_afterJudging});
    } catch (const std::exception&) {
        return false;
    }
    // Opened for reading only: a failed attempt then closes the file without a write-close
    // notice, so that the owner's watch of the directory does not call again for its own try.
    FileDescriptor lock = openPrivateFile(m_file, O_RDONLY);
    if (!lock.valid() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    m_descriptor = std::move(lock); // the lock on the file that lost its name goes with it
    return true;
}

bool SingleInstanceLock::heldFor(const std::filesystem::path& stateDirectory) {
    struct stat info {};
    if (::stat((stateDirectory / fileName).c_str(), &info) != 0)
        return false;
    // A held lock is a line "<n>: FLOCK ADVISORY WRITE <pid> <major>:<minor>:<inode> 0 EOF", the
    // device numbers in hexadecimal; the lines of processes waiting for it have "->" first.
    const std::string file =
        fmt::format("{:02x}:{:02x}:{}", major(info.st_dev), minor(info.st_dev), info.st_ino);
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, lockedFile;
        if ((fields >> number >> kind >> mode >> access >> pid >> lockedFile) && kind == "FLOCK" &&
            lockedFile == file)
            return true;
    }
    return false;
}

} // namespace oculant
