/*
 * Checks ApplicationEnvironment::millisecondsFrom, which parses a poll interval from an
 * environment variable's text.
 */
#include "OculantUI/ApplicationEnvironment.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>

using namespace oculant;

// The poll variables take whole milliseconds from 1 on; anything else leaves the usual interval.
TEST(ApplicationEnvironment, MillisecondsAreWholeNumbersFromOne) {
    using std::chrono::milliseconds;
    // Only plain decimal digits parse, leading zeros allowed (0200 gives 200); signs, fractions,
    // spaces, suffixes, zero and 2147483648, one past the largest accepted value, all give
    // nullopt.
    const struct {
        const char* value;
        std::optional<milliseconds> expected;
    } cases[] = {
        {nullptr, std::nullopt}, {"", std::nullopt},          {"0", std::nullopt},
        {"-1", std::nullopt},    {"+1", std::nullopt},        {"1.5", std::nullopt},
        {" 200", std::nullopt},  {"200ms", std::nullopt},     {"2147483648", std::nullopt},
        {"1", milliseconds(1)},  {"0200", milliseconds(200)}, {"2147483647", milliseconds(2147483647)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationEnvironment::millisecondsFrom(c.value), c.expected)
            << (c.value ? c.value : "unset");
}
