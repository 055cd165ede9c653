/*
 * Tests EncodedHolds, which appends the encodings of a list of holds to a string through the given
 * encoder and reuses text it has already produced. Over a series of lists, the output must always
 * equal a fresh comma-joined encoding. The counter in the encoder shows how many holds were
 * encoded anew: unchanged holds are reused, while changed, new or returning ones are encoded. Only
 * what the previous list held is kept, and a failed append leaves that kept set as it was.
 */
#include "OculantCore/Holds/EncodedHolds.h"

#include <gtest/gtest.h>

using namespace oculant;

namespace {

// The id holds the number in its last twelve digits, so equal numbers give equal ids and a label
// change alone marks a changed hold.
Hold holdNamed(int number, const std::string& label) {
    Hold hold;
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", number);
    hold.id = *UUID::parse(id);
    hold.label = label;
    hold.createdAt = Date::fromUnix(1'700'000'000 + number);
    return hold;
}

// The test encoder's output holds the id and the label, so any label change shows in the text.
std::string text(const Hold& hold) {
    return hold.id.string() + ":" + hold.label;
}

} // namespace

TEST(EncodedHolds, ListsMatchAFreshEncodingAndUnchangedHoldsAreNotEncodedAgain) {
    int encoded = 0;
    // The encoder throws for the label "refused", which lets the test check what a failing
    // encoding leaves behind.
    EncodedHolds cache([&encoded](const Hold& hold) {
        ++encoded;
        if (hold.label == "refused")
            throw std::runtime_error("refused");
        return text(hold);
    });
    auto fresh = [](const std::vector<Hold>& holds) {
        std::string out;
        for (const Hold& hold : holds)
            out += (out.empty() ? "" : ",") + text(hold);
        return out;
    };
    struct Step {
        std::vector<Hold> holds;
        int encodes; // how many holds this list must encode anew
    };
    const std::vector<Step> steps = {
        {{holdNamed(1, "a"), holdNamed(2, "b"), holdNamed(3, "c")}, 3},
        {{holdNamed(1, "a"), holdNamed(2, "b"), holdNamed(3, "c")}, 0},
        {{holdNamed(3, "c"), holdNamed(1, "a")}, 0},                    // one went, order changed
        {{holdNamed(3, "c"), holdNamed(1, "A"), holdNamed(4, "d")}, 2}, // one changed, one came
        {{holdNamed(2, "b again")}, 1},                                 // gone before: encoded anew
        {{holdNamed(2, "b again"), holdNamed(2, "b again")}, 0},        // the same hold twice
        {{}, 0},
        {{holdNamed(1, "A"), holdNamed(3, "c")}, 2}, // none kept from before
    };
    for (std::size_t index = 0; index < steps.size(); ++index) {
        SCOPED_TRACE(index);
        encoded = 0;
        // Starting with "[" shows that append adds to the existing text, with no separator before
        // the first hold.
        std::string out = "[";
        cache.append(out, steps[index].holds);
        EXPECT_EQ(out, "[" + fresh(steps[index].holds));
        EXPECT_EQ(encoded, steps[index].encodes);
    }

    // A hold whose encoding fails is not taken as encoded, and what was kept stays.
    std::string out;
    // Neither failing call may drop the kept encodings of 1 "A" and 3 "c" or store one for the
    // refused hold.
    EXPECT_THROW(cache.append(out, {holdNamed(1, "A"), holdNamed(3, "refused")}), std::runtime_error);
    EXPECT_THROW(cache.append(out, {holdNamed(3, "refused")}), std::runtime_error);
    encoded = 0;
    out.clear();
    cache.append(out, {holdNamed(1, "A"), holdNamed(3, "c")});
    EXPECT_EQ(out, fresh({holdNamed(1, "A"), holdNamed(3, "c")}));
    // Zero encodes shows that both holds were still served from the set kept before the failures.
    EXPECT_EQ(encoded, 0);
}
