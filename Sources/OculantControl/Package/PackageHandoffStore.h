#pragma once

#include "OculantControl/Package/PackageHandoff.h"

#include <cstddef>
#include <filesystem>
#include <optional>

namespace oculant {

// The hand-off record "package-handoff.json" in the state directory: written by the application
// when it has prepared for a package, checked by `oculant package-check`, and read and removed
// by the application at its next start.
class PackageHandoffStore {
public:
    static constexpr const char* fileName = "package-handoff.json";
    // A larger file is never decoded.
    static constexpr std::size_t maximumFileBytes = 16'384;
    // How long a preparation stays valid, in seconds.
    static constexpr double maximumAge = 600;
    static constexpr const char* notPreparedMessage =
        "Run oculant prepare-update before upgrading, or oculant prepare-uninstall before removal. "
        "Preparation is valid for ten minutes.";

    explicit PackageHandoffStore(std::filesystem::path directory) : m_directory(std::move(directory)) {}

    const std::filesystem::path& directory() const { return m_directory; }

    // Writes the record atomically (directory created 0700 when missing, file 0600). Throws
    // FileError or JSONEncodingError.
    void save(const PackageHandoff& handoff) const;

    // The record without any check, or nothing when it is missing, unreadable, too large or
    // does not decode.
    std::optional<PackageHandoff> peek() const;

    // Removes the record; a missing record is not an error. Throws FileError.
    void clear() const;

    // The record, if it was written for the application at `app` (symbolic links resolved)
    // and `now` is at most ten minutes after its preparation. Otherwise throws InputError with
    // `notPreparedMessage`. The record stays in place.
    PackageHandoff requirePrepared(const std::filesystem::path& app, Date now) const;

private:
    std::optional<PackageHandoff> read() const;

    std::filesystem::path m_directory;
};

} // namespace oculant
