#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace oculant {

// The bounded read of a file the user chose: one open that follows no final link and never
// waits on a FIFO, then a check of what was opened, so nothing can be swapped in between a
// check and the open. A path that is not absolute, or anything but a regular file, throws
// InputError(notRegularText); an empty file or one above `limit` bytes
// InputError(sizeText); a missing file and other failures FileError. Safe on any thread.
std::string readChosenFile(const std::filesystem::path& path, std::size_t limit, std::string_view notRegularText,
                           std::string_view sizeText);

} // namespace oculant
