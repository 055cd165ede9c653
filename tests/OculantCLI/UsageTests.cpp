#include "OculantCLI/OculantCommand.h"
#include "OculantControl/CommandLine/UsageText.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace oculant;

TEST(OculantCommand, HelpPrintsTheUsageText) {
    EXPECT_EQ(usageText().size(), 2358u);
    std::ostringstream out, err;
    EXPECT_EQ(OculantCommand::run({"help"}, out, err), 0);
    EXPECT_EQ(out.str(), std::string(usageText()) + "\n");
    EXPECT_TRUE(err.str().empty());
}
