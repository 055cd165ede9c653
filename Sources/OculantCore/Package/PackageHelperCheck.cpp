#include "OculantCore/Package/PackageHelperCheck.h"

#include "OculantCore/Processes/BoundedProcess.h"
#include "OculantPlatform/Foundation/UTF8.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"
#include "OculantPlatform/Simulation/SystemPaths.h"

#include <exception>

namespace oculant {

PackageHelperCheck::JobState PackageHelperCheck::helperJobState() {
    if (!simulatedMacRoot())
        return JobState::absent;
    try {
        const auto result = BoundedProcess::run(SystemPaths::resolve(launchctl), {"print", std::string(jobTarget)},
                                                timeout, BoundedProcess::StandardError::capture);
        return jobState(result.status, UTF8::replacingInvalid(result.standardError), result.timedOut);
    } catch (const std::exception&) {
        return JobState::unknown;
    }
}

PackageHelperCheck::JobState PackageHelperCheck::jobState(int status, std::string_view standardError, bool timedOut) {
    if (timedOut)
        return JobState::unknown;
    if (status == 0)
        return JobState::loaded;
    if (status == absenceStatus && standardError.find(absenceText) != std::string_view::npos)
        return JobState::absent;
    return JobState::unknown;
}

} // namespace oculant
