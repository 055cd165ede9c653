#include "OculantModel/StatusText.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

using namespace oculant;

namespace {

const Date now{800'000'000.25};

Hold holdEndingIn(std::optional<double> seconds) {
    Hold hold;
    hold.id = UUID::random();
    hold.createdAt = now.adding(-60);
    if (seconds)
        hold.expiry = now.adding(*seconds);
    return hold;
}

} // namespace

TEST(StatusText, RemainingTimeTexts) {
    struct Case {
        double secondsLeft;
        const char* text;
    };
    const Case cases[] = {
        {-3600, "0s"}, // long past
        {-0.5, "0s"},  // rounds up to zero
        {0, "0s"},
        {0.1, "1s"}, // any part of a second counts as a whole one
        {45, "45s"},
        {59.0, "59s"},
        {59.2, "1m"}, // rounds up to 60 s
        {60, "1m"},
        {61, "2m"}, // minutes round up below an hour
        {3540, "59m"},
        {3541, "60m"},
        {3599, "60m"},
        {3599.5, "1h 0m"}, // rounds up to 3600 s
        {3600, "1h 0m"},
        {3600.4, "1h 0m"}, // 3601 s; minutes round down from an hour on
        {3659, "1h 0m"},
        {3660, "1h 1m"},
        {5400, "1h 30m"},
        {86400, "24h 0m"}, // hours are not folded into days
        {100 * 3600 + 59 * 60 + 59, "100h 59m"},
        {315'576'000, "87660h 0m"}, // the longest hold: plain digits, no separators
    };
    for (const Case& c : cases)
        EXPECT_EQ(remainingText(now.adding(c.secondsLeft), now), c.text) << c.secondsLeft << " s left";
}

TEST(StatusText, RemainingTimeNeverFailsOnUnusableDates) {
    EXPECT_EQ(remainingText(Date{std::numeric_limits<double>::quiet_NaN()}, now), "0s");
    EXPECT_EQ(remainingText(Date{-std::numeric_limits<double>::infinity()}, now), "0s");
}

TEST(StatusText, KnowsWhenTheRemainingTimeReadsDifferently) {
    // Walks the clock from change to change: just before each announced moment the text is the
    // one read at the last change, at the moment itself another one, and every text between the
    // first and "0s" is seen exactly once (a text covers one run of whole seconds left).
    for (const double secondsLeft :
         {0.4, 1.0, 59.2, 60.0, 61.0, 3599.5, 3600.0, 3661.75, 2 * 3600.0 + 30.5}) {
        const Date until = now.adding(secondsLeft);
        Date at = now;
        std::string shown = remainingText(until, at);
        std::set<std::string> seen{shown};
        int changes = 0;
        while (const auto change = remainingTextChangesAt(until, at)) {
            ASSERT_GT(*change, at) << secondsLeft;
            EXPECT_EQ(remainingText(until, change->adding(-0.0001)), shown)
                << secondsLeft << " s left, at " << changes;
            at = *change;
            const std::string next = remainingText(until, at);
            EXPECT_NE(next, shown) << secondsLeft << " s left, at " << changes;
            EXPECT_TRUE(seen.insert(next).second) << next;
            shown = next;
            ASSERT_LT(++changes, 400) << secondsLeft;
        }
        EXPECT_EQ(shown, "0s") << secondsLeft;
        EXPECT_GE(at, until.adding(-1.0)) << secondsLeft;
    }
    EXPECT_FALSE(remainingTextChangesAt(now.adding(-5), now));
    EXPECT_FALSE(remainingTextChangesAt(Date{std::numeric_limits<double>::quiet_NaN()}, now));
}

TEST(StatusText, StatusLineOverTheHolds) {
    struct Case {
        std::vector<std::optional<double>> endings; // seconds left per hold; nullopt = indefinite
        const char* text;
        std::optional<double> changesIn; // seconds until the text reads differently
    };
    const Case cases[] = {
        {{}, "Sleeping normally", std::nullopt},
        {{std::nullopt}, "Awake indefinitely", std::nullopt},
        // one indefinite hold among timed ones
        {{600, std::nullopt, 3000}, "Awake indefinitely", std::nullopt},
        {{600, 3000}, "Awake for 50m more", 60},
        {{5400, 600}, "Awake for 1h 30m more", 1}, // the latest expiry counts, whatever the order
        {{-2}, "Awake for 0s more", std::nullopt}, // expired, not yet ended by the tick
        {{45.5}, "Awake for 46s more", 0.5},
    };
    for (const Case& c : cases) {
        std::vector<Hold> holds;
        for (const auto& ending : c.endings)
            holds.push_back(holdEndingIn(ending));
        EXPECT_EQ(statusText(holds, now), c.text) << c.endings.size() << " holds";
        const auto change = statusTextChangesAt(holds, now);
        ASSERT_EQ(change.has_value(), c.changesIn.has_value()) << c.text;
        if (!change)
            continue;
        EXPECT_EQ(*change, now.adding(*c.changesIn)) << c.text;
        EXPECT_EQ(statusText(holds, change->adding(-0.0001)), c.text);
        EXPECT_NE(statusText(holds, *change), c.text);
    }
}
