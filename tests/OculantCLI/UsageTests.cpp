/*
 * Checks that no arguments, help, and -h ahead of another command each print the usage text plus a
 * newline, with status 0 and nothing on stderr.
 */
#include "CommandTestSupport.h"
#include "OculantControl/CommandLine/UsageText.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

TEST(OculantCommand, HelpPrintsTheUsageText) {
    EXPECT_EQ(usageText().size(), 2358u);
    CommandFixture f;
    for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"help"}, {"-h", "on"}}) {
        const auto result = f.invoke(arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, std::string(usageText()) + "\n");
        EXPECT_TRUE(result.err.empty());
    }
}
