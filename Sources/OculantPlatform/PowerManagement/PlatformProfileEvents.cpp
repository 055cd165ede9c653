/*
 * Watches one regular file, opened non-blocking and without following a symlink, and re-reads it
 * to the end on each drain. The descriptor stays -1 when opening or the regular-file check fails.
 */
#include "OculantPlatform/PowerManagement/PlatformProfileEvents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oculant {

PlatformProfileEvents::PlatformProfileEvents(const std::filesystem::path& file) {
    m_file = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (m_file < 0)
        return;
    struct stat st {};
    if (::fstat(m_file, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_file);
        m_file = -1;
        return;
    }
    rearm();
}

PlatformProfileEvents::~PlatformProfileEvents() {
    if (m_file >= 0)
        ::close(m_file);
}

void PlatformProfileEvents::rearm() {
    char text[64];
    ::lseek(m_file, 0, SEEK_SET);
    // Reads to end of file and discards the text; a sysfs attribute signals again only after it
    // has been read.
    while (::read(m_file, text, sizeof text) > 0) {
    }
}

bool PlatformProfileEvents::drain() {
    if (m_file < 0)
        return false;
    rearm();
    // Always true while the file is open: the contents are never compared with an earlier reading.
    return true;
}

} // namespace oculant
