/*
 * Recognises download-watch holds by their shape and turns their presence in a saved snapshot into
 * the notice shown after a restart.
 */
#include "OculantServices/Downloads/DownloadHolds.h"

#include <algorithm>

namespace oculant::DownloadHolds {

namespace {

constexpr std::string_view endedByRestartText =
    "Download watch ended: Oculant restarted before the download was over.";

} // namespace

bool isDownloadHold(const Hold& hold) {
    // All three conditions must hold: a timed hold or a non-manual hold with the prefix is not a
    // download hold.
    return hold.source == HoldSource::manual && !hold.expiry && hold.label.starts_with(labelPrefix);
}

std::optional<std::string> endedByRestart(const EngineSnapshot& saved) {
    if (std::none_of(saved.holds.begin(), saved.holds.end(), isDownloadHold))
        return std::nullopt;
    return std::string(endedByRestartText);
}

} // namespace oculant::DownloadHolds
