#include "OculantCore/Package/PackageHelperCheck.h"

#include "../ClosedLid/ClosedLidTestSupport.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;
using JobState = PackageHelperCheck::JobState;

TEST(PackageHelperCheck, JobStateOfALaunchctlRun) {
    struct Case {
        int status;
        const char* error;
        bool timedOut;
        JobState state;
    };
    const Case cases[] = {
        {0, "", false, JobState::loaded},
        {113, "Could not find service \"com.tarnquill.oculant.helper\" in domain for system", false,
         JobState::absent},
        {113, "Operation not permitted", false, JobState::unknown},
        {1, "Could not find service", false, JobState::unknown},
        {113, "Could not find service", true, JobState::unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PackageHelperCheck::jobState(c.status, c.error, c.timedOut), c.state) << c.status << c.error;
}

TEST(PackageHelperCheck, AsksTheSimulatedMacsLaunchctl) {
    {
        ScopedEnvironment environment;
        environment.unset("OCULANT_SIM_ROOT");
        EXPECT_EQ(PackageHelperCheck::helperJobState(), JobState::absent); // no launchd, no helper
    }
    SimulatedMac mac;
    EXPECT_EQ(PackageHelperCheck::helperJobState(), JobState::absent);
    mac.set({"helper-job", "loaded"});
    EXPECT_EQ(PackageHelperCheck::helperJobState(), JobState::loaded);
    mac.set({"helper-job", "hang"});
    EXPECT_EQ(PackageHelperCheck::helperJobState(), JobState::unknown);
}
