#pragma once

#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <filesystem>

namespace oculant {

// inotify on a folder that may not exist yet: while it is missing, the nearest existing folder
// above it is watched, so its appearance is heard too. The descriptor becomes readable on any
// change inside the watched folder or to the folder itself; `drain()` consumes what is there
// and `rearm()` moves the watch to the deepest folder that exists now. Not thread-safe as a
// whole: `drain()` may run on one thread while `rearm()` runs on another, nothing else.
class FolderAppearanceWatch {
public:
    explicit FolderAppearanceWatch(const std::filesystem::path& folder);
    FolderAppearanceWatch(const FolderAppearanceWatch&) = delete;
    FolderAppearanceWatch& operator=(const FolderAppearanceWatch&) = delete;

    // -1 when inotify is unavailable.
    int descriptor() const { return m_inotify.get(); }
    // Reads and discards every pending event.
    void drain();
    // Watches the folder when it exists, else its nearest existing ancestor. Returns whether the
    // folder itself is watched.
    bool rearm();

private:
    std::filesystem::path m_folder;
    FileDescriptor m_inotify;
    int m_watch = -1;
};

} // namespace oculant
