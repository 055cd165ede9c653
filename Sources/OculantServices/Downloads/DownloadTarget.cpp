/*
 * Works on the path's text alone, without touching the file system.
 */
#include "OculantServices/Downloads/DownloadTarget.h"

namespace oculant {

std::string DownloadTarget::lastPathComponent() const {
    std::string path = url.string();
    // Trailing slashes are dropped first, so "/a/b/" gives "b" and "///" gives "/"; a name without
    // any slash comes back whole.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/")
        return path;
    return path.substr(slash + 1);
}

} // namespace oculant
