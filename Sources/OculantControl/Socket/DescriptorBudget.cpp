#include "OculantControl/Socket/DescriptorBudget.h"

#include <algorithm>
#include <limits>
#include <sys/resource.h>

namespace oculant::DescriptorBudget {

Slots forLimit(std::uint64_t openFiles) {
    const std::uint64_t kept = std::max(keptForTheApplication, openFiles / 4);
    const std::uint64_t shared = openFiles > kept ? openFiles - kept : 0;
    // Each socket's slots count three times over the share: the control socket's slots, the
    // replies that may drain behind them, and the activation socket's slots.
    const auto slots = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(shared / 3, minimumSlots, maximumSlots));
    return {.control = slots, .activation = slots, .fittedReplies = std::min(slots, maximumFittedReplies)};
}

std::uint64_t openFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

bool leavesHeadroom(int descriptor, std::uint64_t openFiles) {
    return descriptor >= 0 && static_cast<std::uint64_t>(descriptor) + 1 + headroom <= openFiles;
}

} // namespace oculant::DescriptorBudget
