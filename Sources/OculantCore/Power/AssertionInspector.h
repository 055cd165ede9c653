#pragma once

#include "OculantCore/Power/PowerAssertionReport.h"
#include "OculantCore/Power/PowerAssertionSource.h"

#include <functional>

namespace oculant {

// Lists every power assertion of every process and marks the application's own. Only reads.
class AssertionInspector {
  public:
    using ProcessNameLookup = std::function<std::optional<std::string>(std::int32_t pid)>;

    // The process's name (/proc/<pid>/comm); absent when it cannot be read or is empty.
    static std::optional<std::string> processName(std::int32_t pid);

    // Entries sorted by pid, then type, then name (an absent name as ""); `summary` from the
    // source's status. Never fails.
    static PowerAssertionReport
    report(std::optional<std::int32_t> appPID, const PowerAssertionSource& source,
           const ProcessNameLookup& processName = &AssertionInspector::processName);
};

} // namespace oculant
