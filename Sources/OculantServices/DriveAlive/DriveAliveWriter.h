#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string_view>

namespace oculant::DriveAliveWriter {

// Every pulse file's name starts with this, followed by a fresh upper-case UUID (57 bytes).
inline constexpr std::string_view filePrefix = ".oculant-drive-alive-";

// The calls made on the created file; tests replace them to look at the file while it exists
// or to make a call fail.
struct FileCalls {
    std::function<ssize_t(int fd, const void* bytes, std::size_t count)> write = ::write;
    std::function<int(int fd)> fsync = ::fsync;
};

// Creates the file `name` in `directory` (mode 0600, never an existing entry), writes the
// system uptime into it as 8 bytes of a native double, syncs it to the device and deletes it
// again, addressing it only relative to the directory opened once. `validate` gets the open
// directory's descriptor before anything is created and refuses the write by throwing.
//
// Throws DriveAliveError (the location refused, or a system call's errno) or, when `stop` is
// requested at one of the checks, CancellationError. Whatever fails after the file was
// created, the file is deleted before the failure is reported.
void write(const std::filesystem::path& directory, std::string_view name,
           const std::function<void(int directoryFD)>& validate, std::stop_token stop = {},
           const FileCalls& calls = {});

} // namespace oculant::DriveAliveWriter
