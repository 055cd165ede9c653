#pragma once

#include "OculantServices/DriveAlive/DriveAliveVolume.h"

#include <cstdint>

namespace oculant {

// One mounted volume as discovery found it.
struct MountedDrive {
    // Identity, name and mount path as discovered; mode inherit, no grant. What the Drive Alive
    // page stores when the user selects the volume.
    DriveAliveVolume volume;
    bool readOnly = false;
    // The two halves of the file system's identifier (statfs f_fsid).
    std::int32_t device0 = 0;
    std::int32_t device1 = 0;
    // Which mount it was (the mount id of /proc/self/mountinfo) and the device number of its
    // root directory (st_dev): a write proves with them that the directory it opened is still
    // this mount's root, since Linux's statfs names no mount point.
    int mountID = 0;
    std::uint64_t device = 0;

    friend bool operator==(const MountedDrive&, const MountedDrive&) = default;
};

} // namespace oculant
