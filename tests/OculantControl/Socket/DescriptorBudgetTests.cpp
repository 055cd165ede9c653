#include "OculantControl/Socket/DescriptorBudget.h"

#include <gtest/gtest.h>

using namespace oculant;

// The slots each socket gets for a limit on open files: what the sockets may hold together
// never reaches into the application's own share (a quarter of the limit, at least 64), each
// socket keeps a couple of slots under the smallest limits, and none grows past 256.
TEST(DescriptorBudget, SlotsLeaveTheApplicationItsShareOfTheLimit) {
    const struct {
        std::uint64_t openFiles;
        DescriptorBudget::Slots slots;
    } cases[] = {
        {0, {.control = 2, .activation = 2, .fittedReplies = 2}},
        {64, {.control = 2, .activation = 2, .fittedReplies = 2}},
        {73, {.control = 3, .activation = 3, .fittedReplies = 3}},
        {128, {.control = 21, .activation = 21, .fittedReplies = 21}},
        {256, {.control = 64, .activation = 64, .fittedReplies = 64}},
        {512, {.control = 128, .activation = 128, .fittedReplies = 64}},
        {1024, {.control = 256, .activation = 256, .fittedReplies = 64}},
        {1u << 20, {.control = 256, .activation = 256, .fittedReplies = 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.openFiles);
        const auto slots = DescriptorBudget::forLimit(c.openFiles);
        EXPECT_EQ(slots, c.slots);
        const std::uint64_t kept = std::max<std::uint64_t>(64, c.openFiles / 4);
        if (c.openFiles >= kept + 3 * DescriptorBudget::minimumSlots) {
            EXPECT_LE(slots.control + slots.fittedReplies + slots.activation + kept, c.openFiles);
        }
    }
}

// A descriptor leaves headroom while at least 16 numbers stay free below the limit.
TEST(DescriptorBudget, ADescriptorNearTheLimitLeavesNoHeadroom) {
    const struct {
        int descriptor;
        std::uint64_t openFiles;
        bool leaves;
    } cases[] = {
        {3, 1024, true}, {47, 64, true}, {48, 64, false}, {63, 64, false}, {0, 16, false}, {-1, 1024, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DescriptorBudget::leavesHeadroom(c.descriptor, c.openFiles), c.leaves)
            << c.descriptor << " of " << c.openFiles;
}
