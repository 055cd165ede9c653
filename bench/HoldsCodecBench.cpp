// Reading and writing a holds file of N holds, the quick way against the general way (a JSON
// value built, then read or written), side by side in one process; driven by bench/run's
// holds-codec row.
//
//   HoldsCodecBench N ROUNDS
//
// Prints one line per round: nanoseconds to read the file quickly, then the general way, then
// to write it quickly, then the general way. The two ways alternate which goes first.
#include "OculantCore/Holds/HoldsJSON.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace oculant;

namespace {

EngineSnapshot savedHolds(int count) {
    EngineSnapshot snapshot;
    const double now = Date::systemNow().secondsSince2001;
    for (int n = 0; n < count; ++n) {
        Hold hold;
        hold.id = UUID::random();
        hold.source = HoldSource::cli;
        hold.label = "Saved " + std::to_string(n);
        hold.createdAt = Date{now};
        hold.expiry = Date{now + 7200 + n};
        snapshot.holds.push_back(hold);
    }
    return snapshot;
}

std::string writtenQuickly(const EngineSnapshot& snapshot) {
    std::string text = "{\"holds\":[";
    for (std::size_t i = 0; i < snapshot.holds.size(); ++i) {
        if (i > 0)
            text += ',';
        HoldsJSON::appendHold(text, snapshot.holds[i], DateEncoding::since2001, HoldsJSON::KeyOrder::declared);
    }
    text += snapshot.automationPaused ? "],\"automationPaused\":true}" : "],\"automationPaused\":false}";
    return text;
}

std::string writtenGenerally(const EngineSnapshot& snapshot) {
    return writeJSON(snapshot.toJSON(DateEncoding::since2001));
}

template <typename Work> long long nanoseconds(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: HoldsCodecBench N ROUNDS\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const int rounds = std::atoi(argv[2]);
    const EngineSnapshot snapshot = savedHolds(count);
    const std::string text = writtenGenerally(snapshot);
    if (writtenQuickly(snapshot) != text ||
        HoldsJSON::readSnapshot(text, DateEncoding::since2001, HoldsJSON::Place::whole) !=
            EngineSnapshot::fromJSON(parseJSON(text), DateEncoding::since2001)) {
        std::fprintf(stderr, "HoldsCodecBench: the two ways disagree\n");
        return 1;
    }
    std::size_t sink = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto readQuick = [&] {
            sink += HoldsJSON::readSnapshot(text, DateEncoding::since2001, HoldsJSON::Place::whole)->holds.size();
        };
        const auto readGeneral = [&] {
            sink += EngineSnapshot::fromJSON(parseJSON(text), DateEncoding::since2001).holds.size();
        };
        const auto writeQuick = [&] { sink += writtenQuickly(snapshot).size(); };
        const auto writeGeneral = [&] { sink += writtenGenerally(snapshot).size(); };
        long long times[4];
        if (round % 2 == 0) {
            times[0] = nanoseconds(readQuick);
            times[1] = nanoseconds(readGeneral);
            times[2] = nanoseconds(writeQuick);
            times[3] = nanoseconds(writeGeneral);
        } else {
            times[1] = nanoseconds(readGeneral);
            times[0] = nanoseconds(readQuick);
            times[3] = nanoseconds(writeGeneral);
            times[2] = nanoseconds(writeQuick);
        }
        std::printf("%lld %lld %lld %lld\n", times[0], times[1], times[2], times[3]);
    }
    return sink == 0 ? 1 : 0;
}
