#include "OculantControl/Socket/SocketBinding.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Socket/LineFraming.h"
#include "OculantControl/Socket/RunningCopy.h"
#include "OculantControl/Socket/SocketText.h"

#include <cstdint>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oculant {

namespace {

// Only our own real directory; a symbolic link in its place is left alone, and nothing below
// the directory is followed.
void removeSocketDirectory(const std::filesystem::path& directory) {
    if (!isPrivateDirectory(directory, ::geteuid()))
        return;
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

// The socket directory the endpoint chose: made private right after creating it (its parent
// too, a ".cache" in the home folder, when missing), and otherwise accepted only when it
// already is. Throws InputError, naming each folder and whose it is, when it is not.
void prepareSocketDirectory(const SocketEndpoint& endpoint, const std::filesystem::path& directory) {
    struct stat parent {};
    if (::lstat(directory.parent_path().c_str(), &parent) != 0 && errno == ENOENT &&
        ::mkdir(directory.parent_path().c_str(), 0700) == 0)
        ::chmod(directory.parent_path().c_str(), 0700);
    if (::mkdir(directory.c_str(), 0700) == 0)
        ::chmod(directory.c_str(), 0700);
    if (!isPrivateDirectory(directory, ::geteuid()))
        throw InputError(endpoint.directoryRefusal());
}

} // namespace

SocketBinding::SocketBinding(SocketEndpoint endpoint, std::string fileName)
    : m_endpoint(std::move(endpoint)), m_fileName(std::move(fileName)) {
    m_watch.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
}

SocketBinding::~SocketBinding() {
    tearDown(false);
}

// The socket directory, its watch, then the listener; the watch comes first so that a removal
// right after binding is noticed too.
void SocketBinding::bind() {
    // 1. The one answer everything below comes from.
    const auto directory = m_endpoint.directory();
    const auto path = directory / m_fileName;
    const auto address = LineFraming::address(path.string());
    // 2. The directory and its watch.
    prepareSocketDirectory(m_endpoint, directory);
    if (m_watch.valid()) {
        constexpr std::uint32_t changes = IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                          IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
        const int watched = ::inotify_add_watch(m_watch.get(), directory.c_str(), changes);
        if (watched >= 0 && m_watched >= 0 && watched != m_watched)
            ::inotify_rm_watch(m_watch.get(), m_watched); // the directory moved away or left
        m_watched = watched;
    }
    // 3. A path that a live process serves stays its own: another copy, started while this
    // one's lock file was gone, keeps its socket.
    if (RunningCopy::servesAt(address))
        throw InputError(SocketText::alreadyRunning);
    // 4. The listener, and the file it is bound to.
    m_listener = LineFraming::listenAt(path, address);
    m_directory = directory;
    m_path = path;
    m_address = address;
    m_bound = true;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        m_socketDevice = info.st_dev;
        m_socketInode = info.st_ino;
    }
}

bool SocketBinding::restore() {
    alignas(inotify_event) char events[4096];
    while (m_watch.valid() && ::read(m_watch.get(), events, sizeof events) > 0) {
    }
    if (!m_bound || ownsPath()) {
        m_failure.reset();
        m_failures = 0;
        return false;
    }
    // A directory removed right under the new socket (rmdir can follow the socket's removal by a
    // moment) is made once more; the directory must be empty before it goes, so its removal
    // always shows as the socket's removal first.
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            bind();
            m_failure.reset();
            m_failures = 0;
            return true;
        } catch (const std::exception& error) {
            m_failure = error.what();
            struct stat directory {};
            if (::lstat(m_endpoint.directory().c_str(), &directory) == 0)
                break;
        }
    }
    ++m_failures;
    return false;
}

double SocketBinding::retryDelay() const {
    constexpr double first = 0.25;
    constexpr double longest = 1;
    return m_failures <= 1 ? first : m_failures == 2 ? 2 * first : longest;
}

void SocketBinding::tearDown(bool removeDirectory) {
    if (!m_bound)
        return;
    m_bound = false;
    m_watch.reset(); // before the socket goes, so that nothing puts it back
    m_listener.reset();
    if (ownsPath() || !RunningCopy::servesAt(m_address)) {
        ::unlink(m_path.c_str());
        if (removeDirectory)
            removeSocketDirectory(m_directory);
    }
}

bool SocketBinding::ownsPath() const {
    struct stat info {};
    return !m_path.empty() && ::lstat(m_path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) &&
           info.st_dev == m_socketDevice && info.st_ino == m_socketInode;
}

} // namespace oculant
