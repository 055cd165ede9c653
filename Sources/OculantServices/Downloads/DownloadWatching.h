#pragma once

#include "OculantServices/Downloads/DownloadSnapshot.h"
#include "OculantServices/Downloads/DownloadTarget.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <variant>

namespace oculant {

// The two seams of a DownloadMonitor, with NativeDownloadScanner and NativeDownloadEvents as
// the real ones.

// A scan's result: the snapshot, or why it failed.
using DownloadReadOutcome = std::variant<DownloadSnapshot, std::exception_ptr>;
using DownloadReadCompletion = std::function<void(DownloadReadOutcome)>;
// Starts a scan of the target and gives the function that cancels it. The completion runs on the
// main thread, always later than the call that started the scan, and never after the cancel.
using DownloadRead = std::function<std::function<void()>(const DownloadTarget&, DownloadReadCompletion)>;

// Watches a folder and calls the callback on the main thread when something in it changed;
// gives the cancellation, or nothing when the folder cannot be watched.
using DownloadSubscribe =
    std::function<std::optional<std::function<void()>>(const std::filesystem::path&, std::function<void()>)>;

} // namespace oculant
