/*
 * Checks which queued connection a ConnectionAdmission with three slots and a 100 ms give-way time
 * lets in, and which held connection it makes give way. Each row replays opens, first lines and
 * closes on a virtual millisecond clock into a fresh admission. It then asks for room at `now` and
 * for when to look again. `listening` must agree with `room().take` at the same instant.
 */
#include "OculantControl/Socket/ConnectionAdmission.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace oculant;

namespace {

using SlotInstant = ConnectionAdmission::Instant;
using SlotRoom = ConnectionAdmission::Room;
using std::chrono::milliseconds;

// Virtual times count from a fixed base, so rows only state relative milliseconds; slotAt(100) is
// 1,000,100 ms past the clock's epoch.
SlotInstant slotAt(long long ms) {
    return SlotInstant(milliseconds(1'000'000 + ms));
}

// One thing a server did with a connection, on a virtual clock in milliseconds.
struct SlotStep {
    // Selects which of opened, lineCame or closed the loop below replays for this step.
    enum Kind { open, line, close } kind;
    ConnectionAdmission::Connection connection;
    // Only `open` steps read this; `line` and `close` steps leave it at 0.
    long long ms = 0; // when it was taken, for `open`
};

} // namespace

// Each row: a server with three slots and a give-way time of 100 ms, what it did, then what it
// does with a connection queued at `now`, and when it looks again while nothing can be taken.
TEST(ConnectionAdmission, WhichConnectionIsTakenAndWhichGivesWay) {
    using S = SlotStep;
    struct Row {
        const char* name;
        std::vector<SlotStep> steps;
        long long now;
        SlotRoom room;
        // Expected result of nextRoom() after the replay; nullopt when no held connection can ever
        // give way.
        std::optional<long long> nextRoom;
    };
    // Connections 16, 17 and 18 open at 0, 10 and 20 ms and send no line, so with a 100 ms
    // give-way they are due at 100, 110 and 120 ms.
    const std::vector<SlotStep> threeIdle = {{S::open, 16, 0}, {S::open, 17, 10}, {S::open, 18, 20}};
    // Copies the three idle openings and appends the extra steps, so each row starts from the same
    // full server.
    const auto with = [&threeIdle](std::vector<SlotStep> more) {
        auto steps = threeIdle;
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };
    // In the last row, 16 closed and 19 opened at 100 ms; 17 and 18 have sent lines, so only 19
    // can give way, at 100 + 100 = 200 ms.
    const Row rows[] = {
        {"no connection: taken", {}, 0, {.take = true, .givingWay = std::nullopt}, std::nullopt},
        {"a free slot: taken, nobody gives way", {{S::open, 16, 0}, {S::open, 17, 0}}, 5000, {.take = true, .givingWay = std::nullopt},
         std::nullopt},
        {"full of connections taken moments ago: left queued until the first has had its time", threeIdle, 99,
         {}, 100},
        {"the first without a line has had its time: it gives way", threeIdle, 100,
         {.take = true, .givingWay = 16}, 100},
        {"long after: still the one taken first", threeIdle, 60'000, {.take = true, .givingWay = 16}, 100},
        {"the first sent its line: the next without one gives way, on its own time",
         with({{S::line, 16}}), 105, {}, 110},
        {"the same, once the second has had its time", with({{S::line, 16}}), 110,
         {.take = true, .givingWay = 17}, 110},
        {"every one sent its line: left queued until one closes",
         with({{S::line, 16}, {S::line, 17}, {S::line, 18}}), 60'000, {}, std::nullopt},
        {"one of them closed: taken, nobody gives way",
         with({{S::line, 16}, {S::line, 17}, {S::line, 18}, {S::close, 17}}), 60'000, {.take = true, .givingWay = std::nullopt},
         std::nullopt},
        {"the first closed without a line: its slot is free", with({{S::close, 16}}), 50, {.take = true, .givingWay = std::nullopt},
         std::nullopt},
        {"a connection that gave way and its newcomer: the newcomer keeps its slot for its time",
         with({{S::close, 16}, {S::open, 19, 100}}), 150, {.take = true, .givingWay = 17}, 110},
        {"the newcomer is the last to give way", with({{S::close, 16}, {S::open, 19, 100}, {S::line, 17},
                                                       {S::line, 18}}),
         150, {}, 200},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh admission for each row keeps one row's steps from leaking into the next.
        ConnectionAdmission admission({.slots = 3, .giveWayAfter = milliseconds(100)});
        for (const auto& step : row.steps) {
            if (step.kind == S::open)
                admission.opened(step.connection, slotAt(step.ms));
            else if (step.kind == S::line)
                admission.lineCame(step.connection);
            else
                admission.closed(step.connection);
        }
        EXPECT_EQ(admission.room(slotAt(row.now)), row.room);
        // Listening is expected exactly when a queued connection would be taken.
        EXPECT_EQ(admission.listening(slotAt(row.now)), row.room.take);
        EXPECT_EQ(admission.nextRoom(), row.nextRoom ? std::optional(slotAt(*row.nextRoom)) : std::nullopt);
    }
}
