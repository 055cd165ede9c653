#pragma once

#include "OculantPlatform/Foundation/Date.h"

#include <cstdint>
#include <map>
#include <string>

namespace oculant {

// What one scan saw of one item: its size (0 for a directory), modification date and identity.
struct DownloadFileState {
    std::uint64_t size = 0;
    Date modified;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const DownloadFileState&, const DownloadFileState&) = default;
};

// One scan: every partial-download item (and everything inside partial packages) by path.
struct DownloadSnapshot {
    std::map<std::string, DownloadFileState> files;

    friend bool operator==(const DownloadSnapshot&, const DownloadSnapshot&) = default;
};

} // namespace oculant
