#pragma once

#include <filesystem>
#include <string>

namespace oculant {

// A download to watch: one file (or a browser's partial package), or a downloads folder.
struct DownloadTarget {
    enum class Mode { file, folder };

    std::filesystem::path url;
    Mode mode = Mode::file;

    // The folder whose events tell of changes: the target in folder mode, its parent in file mode.
    std::filesystem::path watchedFolder() const { return mode == Mode::folder ? url : url.parent_path(); }
    // The whole last path component, extension included ("/" for the root itself).
    std::string lastPathComponent() const;

    friend bool operator==(const DownloadTarget&, const DownloadTarget&) = default;
};

} // namespace oculant
