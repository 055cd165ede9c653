#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant::MountInfo {

// One line of /proc/<pid>/mountinfo:
//   36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue
// Paths and names have their octal escapes ("\040" for a space) decoded.
struct Entry {
    int mountID = 0;
    int parentID = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;       // the mounted directory within its file system
    std::string mountPoint; // where it is mounted
    std::string options;    // the mount's own options
    std::string fsType;
    std::string source;
    std::string superOptions;
    bool readOnly = false; // "ro" among the mount's options

    bool operator==(const Entry&) const = default;
};

// Absent for a line that does not have the form above.
std::optional<Entry> parseLine(std::string_view line);

// Every well-formed line of a mountinfo text, in order; other lines are skipped.
std::vector<Entry> parse(std::string_view text);

// Reads and parses a mountinfo file; absent when it cannot be read.
std::optional<std::vector<Entry>> read(const std::filesystem::path& file = "/proc/self/mountinfo");

// Replaces each backslash followed by three octal digits with that byte; anything else is kept.
std::string decodeOctalEscapes(std::string_view text);

} // namespace oculant::MountInfo
