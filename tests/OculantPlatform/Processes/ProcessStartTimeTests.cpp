/*
 * Tests process start times in microseconds, which are known for this process and absent for pids
 * 0 and -1. A BootClock supplies readers for the boot id and for btime, plus the path of a record
 * holding "<boot id> <btime>". Once a boot is recorded, later reads use the record, so a
 * wall-clock step that moves btime does not move start times. A new boot id or an unreadable
 * record is rewritten from btime. A record in a folder others can write is ignored and left as it
 * is.
 */
#include "OculantPlatform/Processes/ProcessStartTime.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace oculant;
using test::TempDir;

namespace {

// A boot whose id and btime the test sets; btime moves as a stepped wall clock moves it.
struct FakeBoot {
    std::string id = "0f6c0a52-8d5e-4c07-9d6e-2a3b4c5d6e7f";
    std::int64_t btime = 1'772'900'000;
    int btimeReads = 0;

    // The lambdas capture this, so each call sees the current id and btime; btimeReads counts how
    // often btime was asked for.
    ProcessStartTime::BootClock clock(const std::filesystem::path& record) {
        return {[this] { return std::optional<std::string>(id); },
                [this] {
                    ++btimeReads;
                    return std::optional<std::int64_t>(btime);
                },
                record};
    }
};

} // namespace

TEST(ProcessStartTime, KnowsThisProcessAndNoOther) {
    const auto self = ProcessStartTime::micros(::getpid());
    ASSERT_TRUE(self);
    EXPECT_GT(*self, 0);
    EXPECT_EQ(ProcessStartTime::micros(::getpid()), self);
    EXPECT_EQ(ProcessStartTime::micros(0), std::nullopt);
    EXPECT_EQ(ProcessStartTime::micros(-1), std::nullopt);
}

TEST(ProcessStartTime, ARunningProcessKeepsItsStartTimeWhenTheWallClockSteps) {
    TempDir scratch;
    const auto record = scratch / "run/boot-time";
    FakeBoot boot;

    const auto before = ProcessStartTime::micros(::getpid(), boot.clock(record));
    ASSERT_TRUE(before);
    // The record is created with its folder at first use, with owner-only modes 0600 and 0700.
    EXPECT_EQ(test::readFile(record), boot.id + " 1772900000\n");
    EXPECT_EQ(test::modeOf(record), 0600u);
    EXPECT_EQ(test::modeOf(record.parent_path()), 0700u);

    // The clock is set an hour ahead: btime follows, the recorded boot time does not.
    boot.btime += 3600;
    boot.btimeReads = 0;
    EXPECT_EQ(ProcessStartTime::micros(::getpid(), boot.clock(record)), before);
    EXPECT_EQ(boot.btimeReads, 0) << "a later process reads the record only";

    // A new boot records its own time.
    boot.id = "7e6d5c4b-3a2b-4d1e-9f0a-1b2c3d4e5f60";
    // The new boot records 1772903600, 3600 s later than the old one, so the same process's start
    // time moves by 3600 * 1,000,000 = 3,600,000,000 µs.
    EXPECT_EQ(ProcessStartTime::micros(::getpid(), boot.clock(record)), *before + 3'600'000'000);
    EXPECT_EQ(test::readFile(record), boot.id + " 1772903600\n");

    // A damaged record is replaced, not believed.
    test::writeFile(record, boot.id + " soon\n");
    boot.btime += 60;
    // "soon" is not a number, so btime is read again: 1772903600 + 60 = 1772903660.
    EXPECT_EQ(ProcessStartTime::bootSeconds(boot.clock(record)), 1'772'903'660);
}

TEST(ProcessStartTime, DoesNotTrustARecordOthersCanWrite) {
    TempDir scratch;
    const auto shared = scratch / "shared";
    std::filesystem::create_directories(shared);
    ::chmod(shared.c_str(), 0777);
    test::writeFile(shared / "boot-time", "0f6c0a52-8d5e-4c07-9d6e-2a3b4c5d6e7f 5\n");
    FakeBoot boot;
    // The folder is mode 0777, so its record of 5 is not believed and btime is used instead. The
    // file is not rewritten either, as the next line checks.
    EXPECT_EQ(ProcessStartTime::bootSeconds(boot.clock(shared / "boot-time")), boot.btime);
    EXPECT_EQ(test::readFile(shared / "boot-time"), "0f6c0a52-8d5e-4c07-9d6e-2a3b4c5d6e7f 5\n");
}
