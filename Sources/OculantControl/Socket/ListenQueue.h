#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace oculant {

// What a client can learn of a listener's queue from the system's socket diagnostics, to tell an
// application that is too busy to take its connection yet from one that takes none at all.
namespace ListenQueue {

// The connections waiting in the queue of the listener bound at `socketPath`, each by its
// client's socket number (inode), or 0 once that client closed it. Nothing when the system cannot tell: no listener is bound there, or the
// diagnostics are not offered.
std::optional<std::vector<std::uint32_t>> waiting(const std::filesystem::path& socketPath);

// Whether the listener took a connection between two looks at its queue: one that waited at the
// first is gone at the second, beyond those whose clients closed them meanwhile (a connection
// stays queued until the listener takes it, even when its client gave up).
bool tookAny(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& after);

} // namespace ListenQueue

} // namespace oculant
