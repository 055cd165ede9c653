#pragma once

#include "OculantServices/Downloads/DownloadWatching.h"

#include <array>
#include <cstddef>
#include <stop_token>
#include <string_view>

namespace oculant {

class Executor;

// Scans the partial-download items that browsers write. In folder mode each entry of the folder
// counts once and each partial item (".crdownload", ".part", ".download", ".partial", in any
// case) is inspected with everything inside it; in file mode the file, or a partial package
// with everything inside it. Items are examined without following links; a scan looks at no
// more than `maximumEntries` entries.
namespace NativeDownloadScanner {

inline constexpr std::array<std::string_view, 4> extensions{"crdownload", "part", "download", "partial"};
inline constexpr std::size_t defaultMaximumEntries = 10000;

// Whether the name's extension, in lower case, is a partial-download extension.
bool isPartialName(std::string_view name);

// Scans at once, checking `stop` before every entry (CancellationError). Throws InputError for
// what the user can put right, FileError for what the file system refused.
DownloadSnapshot read(const DownloadTarget& target, std::size_t maximumEntries, std::stop_token stop = {});

// The monitor's default read: `read(target, 10000)` on a worker thread of its own, its outcome
// posted to `executor`. Cancelling stops the scan at its next entry and drops its outcome.
DownloadRead readInBackground(Executor& executor);

// Whether the failure says that no such file exists.
bool isMissing(const std::exception_ptr& failure);

} // namespace NativeDownloadScanner

} // namespace oculant
