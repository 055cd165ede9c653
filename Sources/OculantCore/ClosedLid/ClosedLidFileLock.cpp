#include "OculantCore/ClosedLid/ClosedLidFileLock.h"

#include "OculantCore/ClosedLid/CancellationError.h"
#include "OculantCore/ClosedLid/ClosedLidSessionError.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/Files.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace oculant {

ClosedLidFileLock::Timing ClosedLidFileLock::Timing::system() {
    return Timing{
        [] { return SystemClock::shared().continuous(); },
        [](double seconds, const std::stop_token& stop) {
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            return !wake.wait_for(lock, stop, std::chrono::duration<double>(seconds), [] { return false; }) &&
                   !stop.stop_requested();
        },
    };
}

std::unique_ptr<ClosedLidFileLock> ClosedLidFileLock::acquire(const std::filesystem::path& file,
                                                              double timeout, double retry,
                                                              std::stop_token stop, const Timing& timing) {
    createDirectoryChain(file.parent_path());
    return acquireInExistingDirectory(file, timeout, retry, std::move(stop), timing);
}

std::unique_ptr<ClosedLidFileLock> ClosedLidFileLock::acquireInExistingDirectory(const std::filesystem::path& file,
                                                                                 double timeout, double retry,
                                                                                 std::stop_token stop,
                                                                                 const Timing& timing) {
    // 0600 whatever the umask; one left unopenable by an earlier run gets its mode back.
    FileDescriptor fd = openPrivateFile(file, O_RDWR);
    if (!fd.valid())
        throw ClosedLidSessionError(ClosedLidSessionError::Code::lockTimeout);
    const double deadline = timing.now() + timeout;
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            return std::unique_ptr<ClosedLidFileLock>(new ClosedLidFileLock(fd.release()));
        const int error = errno;
        if ((error != EWOULDBLOCK && error != EINTR) || timing.now() >= deadline)
            throw ClosedLidSessionError(ClosedLidSessionError::Code::lockTimeout);
        if (!timing.sleep(retry, stop))
            throw CancellationError();
    }
}

ClosedLidFileLock::~ClosedLidFileLock() {
    release();
}

void ClosedLidFileLock::release() {
    int descriptor = -1;
    {
        std::lock_guard lock(m_guard);
        descriptor = std::exchange(m_descriptor, -1);
    }
    if (descriptor >= 0) {
        ::flock(descriptor, LOCK_UN);
        ::close(descriptor);
    }
}

bool ClosedLidFileLock::held() const {
    std::lock_guard lock(m_guard);
    return m_descriptor >= 0;
}

} // namespace oculant
