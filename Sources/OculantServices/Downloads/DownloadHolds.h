#pragma once

#include "OculantCore/Holds/EngineSnapshot.h"
#include "OculantCore/Holds/Hold.h"

#include <optional>
#include <string>
#include <string_view>

namespace oculant::DownloadHolds {

// A download watch's hold: made by hand, indefinite, labelled with this prefix and the name of
// the watched item.
inline constexpr std::string_view labelPrefix = "Download: ";

bool isDownloadHold(const Hold& hold);

// A watch lives only in memory, and indefinite holds are not brought back at launch: a download
// hold saved by a run that ended without its quit is gone after the restart. The text that says
// its watch ended, when `saved` (the holds file read at launch) has one; else nothing.
std::optional<std::string> endedByRestart(const EngineSnapshot& saved);

} // namespace oculant::DownloadHolds
