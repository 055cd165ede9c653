#pragma once

#include <cstddef>
#include <cstdint>

namespace oculant {

// How many connections the application's sockets may hold at once, from the number of files the
// process may open (RLIMIT_NOFILE's soft limit): callers never take the descriptors the
// application itself needs (its windows, threads, child processes, watches and files), whatever
// the limit. A caller beyond its socket's slots waits in the listener's queue, or is told the
// application is too busy (see ConnectionAdmission).
//
// The application keeps a quarter of the limit, and never less than `keptForTheApplication`;
// what is left is shared by the two sockets. The control socket may hold one descriptor per slot
// and one more per reply still draining into a client's buffer after its slot freed (at most
// `fittedReplies`), the activation socket one per slot. Each socket has at least
// `minimumSlots`, so that it serves at all, and at most `maximumSlots`.
namespace DescriptorBudget {

struct Slots {
    std::size_t control = 0;
    std::size_t activation = 0;
    // Control replies that may drain after their slot freed.
    std::size_t fittedReplies = 0;
    friend bool operator==(const Slots&, const Slots&) = default;
};

inline constexpr std::uint64_t keptForTheApplication = 64;
inline constexpr std::size_t minimumSlots = 2;
inline constexpr std::size_t maximumSlots = 256;
inline constexpr std::size_t maximumFittedReplies = 64;
// Descriptors that stay free below the limit whatever else happens: a connection accepted into
// them is told the application is too busy and closed at once.
inline constexpr std::uint64_t headroom = 16;

// The slots for a process that may open `openFiles` files.
Slots forLimit(std::uint64_t openFiles);
// This process's limit now: RLIMIT_NOFILE's soft limit, or a large number when it has none or
// it cannot be read.
std::uint64_t openFileLimit();
// Whether a descriptor just opened with number `descriptor` leaves at least `headroom` numbers
// free below `openFiles`. The system hands out the lowest free number, so a high one means the
// table is nearly full.
bool leavesHeadroom(int descriptor, std::uint64_t openFiles);

} // namespace DescriptorBudget

} // namespace oculant
