#include "OculantControl/Socket/RequestAdmission.h"

#include <gtest/gtest.h>
#include <vector>

using namespace oculant;

namespace {

using Instant = RequestAdmission::Instant;
using std::chrono::milliseconds;

// One thing the server saw, on a virtual clock in milliseconds.
struct Step {
    enum Kind { begin, end, empty, heldBack, accept, answered } kind;
    long long ms = 0; // the instant, or for `answered` the duration
};

Instant at(long long ms) {
    return Instant(milliseconds(1'000'000 + ms));
}

} // namespace

// The steps of each row are what a server saw; its last step takes a connection, whose caller
// is found to have begun waiting at `since` at the earliest, and whose request is refused or not
// at that same instant for a caller that waits `waits`.
TEST(RequestAdmission, WhenACallerBeganToWaitAndWhetherItsAnswerComesInTime) {
    using S = Step;
    struct Row {
        const char* name;
        std::vector<Step> steps;
        long long waits;
        long long since;
        bool refused;
    };
    // A turn whose one request took 2 s: the queue was found empty after its connection.
    const std::vector<Step> slowTurn = {{S::begin, 0}, {S::accept, 0}, {S::empty, 0}, {S::answered, 2000},
                                        {S::end, 2000}};
    const auto after = [&slowTurn](std::vector<Step> more) {
        auto steps = slowTurn;
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };
    const Row rows[] = {
        {"idle a minute after a slow turn: fresh figures, the loop perhaps a little late",
         after({{S::begin, 62'000}, {S::accept, 62'000}}), 3000, 61'750, false},
        {"the same, a caller that came a moment after the slow turn and found the loop late",
         after({{S::begin, 2100}, {S::accept, 2100}}), 3000, 2000, false},
        {"straight after a slow turn: the caller may have come during it, the answer may take as long",
         after({{S::begin, 2000}, {S::accept, 2000}}), 3000, 0, true},
        {"the same for a caller that waits longer", after({{S::begin, 2000}, {S::accept, 2000}}), 10'000, 0,
         false},
        {"a pause shorter than a quiet spell keeps the slow answer's duration, the queue fresh",
         after({{S::begin, 2500}, {S::accept, 3300}}), 3000, 2250, true},
        {"the same, a caller taken at once", after({{S::begin, 2500}, {S::accept, 2500}}), 3000, 2250, false},
        {"a pause within the at-once margin keeps the figures", after({{S::begin, 2050}, {S::accept, 2050}}), 3000,
         0, true},
        {"a quick first request", {{S::begin, 0}, {S::accept, 0}}, 3000, -250, false},
        {"the queue found empty at the turn's start", after({{S::begin, 2000}, {S::empty, 2000}, {S::accept, 2500}}),
         3000, 2000, false},
        {"the same, its caller's answer due only just after it gives up",
         after({{S::begin, 2000}, {S::empty, 2000}, {S::accept, 3000}}), 3000, 2000, true},
        {"this turn's slow request counts for the next caller",
         {{S::begin, 0}, {S::empty, 0}, {S::accept, 100}, {S::answered, 2950}, {S::accept, 3050}}, 3000, 0, true},
        {"a pause with connections held back in the queue: they may have waited all along",
         {{S::begin, 0}, {S::empty, 0}, {S::heldBack, 0}, {S::end, 10}, {S::begin, 5000}, {S::accept, 5000}}, 3000,
         0, true},
        {"a caller already past its wait is refused even without slow requests",
         {{S::begin, 0}, {S::empty, 0}, {S::heldBack, 0}, {S::end, 0}, {S::begin, 3000}, {S::accept, 3000}}, 3000, 0,
         true},
    };
    for (const auto& row : rows) {
        RequestAdmission admission(16);
        Instant since{};
        long long last = 0;
        for (const auto& step : row.steps) {
            switch (step.kind) {
            case S::begin: admission.beginTurn(at(step.ms)); break;
            case S::end: admission.endTurn(at(step.ms)); break;
            case S::empty: admission.queueFoundEmpty(at(step.ms)); break;
            case S::heldBack: admission.queueHeldBack(); break;
            case S::accept:
                since = admission.accept(at(step.ms));
                last = step.ms;
                break;
            case S::answered: admission.answered(milliseconds(step.ms)); break;
            }
        }
        EXPECT_EQ(since, at(row.since)) << row.name;
        EXPECT_EQ(admission.tooLate(at(last), since, milliseconds(row.waits)), row.refused) << row.name;
    }
}

// The queue lets a connection in only while at most 16 wait ahead of it, in order: one taken now
// came no earlier than the seventeenth taken before it, however long ago the queue was empty.
TEST(RequestAdmission, AFullQueueBoundsTheWaitByTheConnectionsTakenSince) {
    RequestAdmission admission(16);
    admission.beginTurn(at(0));
    admission.queueFoundEmpty(at(0));
    admission.queueHeldBack();
    for (int n = 1; n <= 17; ++n)
        EXPECT_EQ(admission.accept(at(100 * n)), at(0)) << n;
    EXPECT_EQ(admission.accept(at(5000)), at(100));
    EXPECT_EQ(admission.accept(at(5001)), at(200));
    // Found empty later than that: the later bound wins.
    admission.queueFoundEmpty(at(4000));
    EXPECT_EQ(admission.accept(at(5002)), at(4000));
}
