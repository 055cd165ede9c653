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

// One look at the listener bound at a path and at the connections made to it: those still in its
// queue and those the application took, each by the number (inode) of the application's end.
struct Look {
    std::vector<std::uint32_t> queued;      // as `waiting` gives them
    std::vector<std::uint32_t> connections; // the application's ends, queued or taken
};

// The same look as `waiting`, with the application's connections. Nothing when the system cannot
// tell.
std::optional<Look> look(const std::filesystem::path& socketPath);

// Whether the application answered anyone between two looks: it took a connection from its
// queue, or closed one of its connections (a connection stays the application's, whatever its
// client did, until the application closes it). An application that keeps every slot while it
// answers those connections in turn takes none from its queue, and still answers.
bool answeredAny(const Look& before, const Look& after);

} // namespace ListenQueue

} // namespace oculant
