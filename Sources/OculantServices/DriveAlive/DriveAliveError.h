#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace oculant {

// Why discovery or a pulse failed, as one sentence the Drive Alive page shows for the volume.
class DriveAliveError : public std::runtime_error {
public:
    static constexpr std::string_view mountedVolumesUnavailable = "Couldn't read mounted volumes.";
    static constexpr std::string_view mountTableUnreadable = "Couldn't read the mounted filesystem table.";
    static constexpr std::string_view notMountedOrAmbiguous =
        "This volume isn't mounted, or its identity is ambiguous.";
    static constexpr std::string_view readOnlyVolume = "This volume is read-only.";
    static constexpr std::string_view invalidLocation = "Invalid Drive Alive file location.";
    static constexpr std::string_view volumeChanged =
        "The selected volume was removed or changed before the write.";

    explicit DriveAliveError(std::string_view description)
        : std::runtime_error(std::string(description)) {}

    // A failed system call: its errno, or EIO when there is none (0) or it is not a known code.
    static DriveAliveError posix(int code);

    std::string errorDescription() const { return what(); }
    // The errno of a failed system call; nothing for the sentences above.
    const std::optional<int>& posixCode() const { return m_posixCode; }

private:
    DriveAliveError(std::string description, int code)
        : std::runtime_error(std::move(description)), m_posixCode(code) {}

    std::optional<int> m_posixCode;
};

} // namespace oculant
