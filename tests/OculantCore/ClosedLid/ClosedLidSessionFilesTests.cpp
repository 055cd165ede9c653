/*
 * Tests the files behind a closed-lid session: the marker recording who enabled it, the heartbeat
 * line, and the file lock that serializes access to them. Each Session gets a not-yet-existing
 * nested state folder in a scratch directory, so the store must create its folders itself. Lock
 * tests drive the wait with a VirtualTiming clock so it costs no real time. A forked LockHolder
 * holds the lock from another process.
 */
#include "OculantCore/ClosedLid/CancellationError.h"
#include "OculantCore/ClosedLid/ClosedLidMarkerStore.h"
#include "OculantCore/ClosedLid/ClosedLidSessionError.h"
#include "OculantPlatform/Foundation/Files.h"

#include "ClosedLidTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace oculant;
using test::TempDir;

namespace {

// Dereferenced at once, so each literal must parse as a UUID.
const UUID generation = *UUID::parse("5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45");
const UUID otherGeneration = *UUID::parse("0D6F2B9C-3A45-4C8B-A1E7-5B3C1E2A9F4D");

// 2026-03-08T07:00:00Z and three quarters of a second.
const ClosedLidSessionMarker marker{4242, 1'772'950'000'123'456, generation,
                                    Date::fromUnix(1'772'953'200.75)};

struct Session {
    TempDir scratch;
    // Two levels below the scratch folder, neither of which exists yet.
    ClosedLidMarkerStore store = ClosedLidMarkerStore::inDirectory(scratch / "state/nested");
};

// Virtual time for the lock's wait: each sleep moves the clock by its length.
struct VirtualTiming {
    double now = 100;
    int sleeps = 0;
    // The first function reports the virtual clock. The second counts a sleep, advances the clock
    // by its length and returns false once stop is requested, so a stopped wait ends the retry
    // loop.
    ClosedLidFileLock::Timing timing() {
        return {[this] { return now; },
                [this](double seconds, const std::stop_token& stop) {
                    ++sleeps;
                    now += seconds;
                    return !stop.stop_requested();
                }};
    }
};

// A child process that holds the lock on `file` until it is killed.
class LockHolder {
  public:
    // A pipe makes the parent wait until the child has reported on the lock, so no test step runs
    // before it is held.
    explicit LockHolder(const std::filesystem::path& file) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        m_pid = ::fork();
        // In the child: open or create the file with mode 0600, take an exclusive flock and report
        // 1 or 0 down the pipe. It then sleeps until killed, so the lock stays held.
        if (m_pid == 0) {
            const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
            const char held = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? '1' : '0';
            (void)!::write(ready[1], &held, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char held = 0;
        // Blocks until the child writes; a 0 means the child could not take the lock.
        EXPECT_EQ(::read(ready[0], &held, 1), 1);
        EXPECT_EQ(held, '1');
        ::close(ready[0]);
    }
    ~LockHolder() { end(); }
    // Killing the child closes its descriptor, which frees the lock, and waitpid reaps it. Setting
    // m_pid to -1 makes a second end, or the destructor after one, do nothing.
    void end() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

  private:
    pid_t m_pid = -1;
};

} // namespace

TEST(ClosedLidSessionError, DescribesEveryCase) {
    using Code = ClosedLidSessionError::Code;
    EXPECT_STREQ(ClosedLidSessionError(Code::lockTimeout).what(), "Closed-lid state is busy. Try again.");
    EXPECT_STREQ(ClosedLidSessionError(Code::startTimeUnreadable).what(),
                 "Oculant couldn't read its own start time, so it won't disable sleep.");
    EXPECT_STREQ(ClosedLidSessionError(Code::revertedWhileUnresponsive).what(),
                 "Closed-lid stopped because Oculant stopped responding. Enable it again to continue.");
}

TEST(ClosedLidMarkerStore, WritesTheMarkerInItsExactFormPrivately) {
    Session session;
    const auto& store = session.store;
    EXPECT_EQ(store.file, session.scratch / "state/nested/closed-lid-session.json");
    EXPECT_EQ(store.lockFile(), session.scratch / "state/nested/closed-lid-session.lock");
    EXPECT_EQ(store.heartbeatFile(), session.scratch / "state/nested/closed-lid-heartbeat");
    EXPECT_FALSE(store.read());

    // write creates the nested folders with mode 0700 and the file with 0600. It writes keys in
    // alphabetical order with no spaces.
    store.write(marker);
    EXPECT_EQ(test::readFile(store.file),
              R"({"enabledAt":"2026-03-08T07:00:00Z","generation":"5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45",)"
              R"("pid":4242,"processStartMicros":1772950000123456})");
    EXPECT_EQ(test::modeOf(store.file), 0600u);
    EXPECT_EQ(test::modeOf(store.file.parent_path()), 0700u);

    // enabledAt is written in whole seconds, so the three quarters of a second are cut off and the
    // read-back marker carries the truncated time.
    auto whole = marker;
    whole.enabledAt = Date::fromUnix(1'772'953'200);
    EXPECT_EQ(store.read(), whole);
    // atFile reads the same file directly and must give the same marker as the folder-based store.
    EXPECT_EQ(ClosedLidMarkerStore::atFile(store.file).read(), whole);
}

// The record of a command that may still turn sleep off travels in an optional key: written
// only while there is one, read back whole, and a marker without it (an older one) still reads.
TEST(ClosedLidMarkerStore, ARunningEnableTravelsInAnOptionalKey) {
    using Enabling = ClosedLidSessionMarker::Enabling;
    using Process = ClosedLidSessionMarker::CommandProcess;
    // Every key but enabledAt. In key order enabling falls between enabledAt and generation, so
    // the expected texts splice it in there.
    const std::string rest = R"("enabledAt":"2026-03-08T07:00:00Z","generation":"5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45",)"
                             R"("pid":4242,"processStartMicros":1772950000123456)";
    auto whole = marker;
    whole.enabledAt = Date::fromUnix(1'772'953'200);
    const struct {
        const char* name;
        std::optional<Enabling> enabling;
        std::string text;
    } cases[] = {
        {"no command", std::nullopt, "{" + rest + "}"},
        {"a command not yet started", Enabling{}, R"({"enabledAt":"2026-03-08T07:00:00Z","enabling":{},)" +
                                                      rest.substr(rest.find("\"generation\"")) + "}"},
        {"a started command", Enabling{Process{777, 1'772'950'001'000'000}},
         R"({"enabledAt":"2026-03-08T07:00:00Z","enabling":{"pid":777,"processStartMicros":1772950001000000},)" +
             rest.substr(rest.find("\"generation\"")) + "}"},
    };
    // Each case writes in a fresh session, so no file carries over between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        auto written = whole;
        written.enabling = c.enabling;
        session.store.write(written);
        EXPECT_EQ(test::readFile(session.store.file), c.text);
        EXPECT_EQ(session.store.read(), written);
    }

    // Read leniently where nothing is at stake, strictly where a value has the wrong type.
    const std::string tail = rest.substr(rest.find("\"generation\""));
    // Builds marker text with a given enabling fragment placed right after enabledAt.
    const auto decoded = [&](const std::string& enabling) {
        return ClosedLidSessionMarker::decode(R"({"enabledAt":"2026-03-08T07:00:00Z",)" + enabling + tail + "}");
    };
    // null reads as no enabling, and an object without processStartMicros reads as a
    // not-yet-started command. A non-object, or a pid of the wrong type, makes the whole marker
    // undecodable.
    ASSERT_TRUE(decoded(R"("enabling":null,)"));
    EXPECT_EQ(decoded(R"("enabling":null,)")->enabling, std::nullopt);
    ASSERT_TRUE(decoded(R"("enabling":{"pid":777},)"));
    EXPECT_EQ(decoded(R"("enabling":{"pid":777},)")->enabling, Enabling{}) << "a pid alone names no run";
    EXPECT_FALSE(decoded(R"("enabling":true,)"));
    EXPECT_FALSE(decoded(R"("enabling":{"pid":"777","processStartMicros":1},)"));
}

TEST(ClosedLidMarkerStore, AnythingButACompleteMarkerIsNoMarker) {
    Session session;
    const std::string rest =
        R"("generation":"5b3c1e2a-9f4d-4c8b-a1e7-0d6f2b9c3a45","pid":1,"processStartMicros":2)";
    EXPECT_TRUE(
        ClosedLidSessionMarker::decode(R"({"enabledAt":"2026-03-08T07:00:00Z",)" + rest + R"(,"x":[]})"))
        << "lower-case UUIDs and other keys are accepted";
    // Each is refused: enabledAt with a fraction, with an offset instead of Z, or as a number; a
    // missing key; a fractional or string pid; a non-object; and text that is not JSON.
    const std::vector<std::string> texts{
        R"({"enabledAt":"2026-03-08T07:00:00.5Z",)" + rest + "}",
        R"({"enabledAt":"2026-03-08T07:00:00+00:00",)" + rest + "}",
        R"({"enabledAt":1000,)" + rest + "}",
        "{" + rest + "}",
        R"({"enabledAt":"2026-03-08T07:00:00Z","pid":1,"processStartMicros":2})",
        R"({"enabledAt":"2026-03-08T07:00:00Z","generation":"5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45","processStartMicros":2})",
        R"({"enabledAt":"2026-03-08T07:00:00Z","generation":"5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45","pid":1})",
        R"({"enabledAt":"2026-03-08T07:00:00Z","generation":"5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45","pid":1.5,"processStartMicros":2})",
        R"({"enabledAt":"2026-03-08T07:00:00Z","generation":"5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45","pid":"1","processStartMicros":2})",
        "[]",
        "not json",
    };
    for (const auto& text : texts) {
        test::writeFile(session.store.file, text);
        EXPECT_FALSE(session.store.read()) << text;
        // An undecodable marker is never cleared.
        session.store.clear(generation);
        EXPECT_TRUE(std::filesystem::exists(session.store.file)) << text;
    }
}

TEST(ClosedLidMarkerStore, ClearsOnlyItsOwnGeneration) {
    Session session;
    session.store.write(marker);
    // A different generation leaves the marker in place; only the matching one removes the file.
    session.store.clear(otherGeneration);
    EXPECT_TRUE(session.store.read());
    session.store.clear(generation);
    EXPECT_FALSE(std::filesystem::exists(session.store.file));
    session.store.clear(generation); // nothing left: nothing happens
}

TEST(ClosedLidMarkerStore, HeartbeatIsOneExactLine) {
    Session session;
    const auto& store = session.store;
    EXPECT_FALSE(store.readHeartbeat());
    store.clearHeartbeat(); // missing: nothing to report

    // The line holds the upper-case UUID, the count and the whole seconds of the time, so .9 is
    // dropped.
    store.writeHeartbeat(generation, 7, Date::fromUnix(1'772'953'200.9));
    EXPECT_EQ(test::readFile(store.heartbeatFile()), "5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45 7 1772953200\n");
    EXPECT_EQ(test::modeOf(store.heartbeatFile()), 0600u);
    // heartbeatLine only formats. The count prints as the full unsigned 64-bit value, and -1.5
    // seconds gives -1, so seconds are cut toward zero, not floored.
    EXPECT_EQ(ClosedLidMarkerStore::heartbeatLine(generation, 18446744073709551615u, Date::fromUnix(-1.5)),
              "5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45 18446744073709551615 -1\n");

    // A byte that is not valid UTF-8 comes back as the replacement character U+FFFD; the rest,
    // newline included, is returned as is.
    test::writeFile(store.heartbeatFile(), "beat \xff\n");
    EXPECT_EQ(store.readHeartbeat(), "beat \xEF\xBF\xBD\n");
    store.clearHeartbeat();
    EXPECT_FALSE(std::filesystem::exists(store.heartbeatFile()));
}

TEST(ClosedLidFileLock, ALockHeldElsewhereTimesOutAfterFiveSeconds) {
    Session session;
    const auto file = session.store.lockFile();
    std::filesystem::create_directories(file.parent_path());
    LockHolder holder(file);

    VirtualTiming clock;
    // Timeout 5 seconds with a retry every 0.025 seconds: the virtual clock runs out after about 5
    // / 0.025 = 200 sleeps, the count checked below.
    EXPECT_EQ(test::errorOf<ClosedLidSessionError>(
                  [&] { (void)ClosedLidFileLock::acquire(file, 5, 0.025, {}, clock.timing()); }),
              ClosedLidSessionError(ClosedLidSessionError::Code::lockTimeout));
    EXPECT_NEAR(clock.now - 100, 5.0, 0.03);
    EXPECT_NEAR(clock.sleeps, 200, 1);

    // Stopped while waiting: the caller learns it at the next retry.
    std::stop_source stop;
    // Stopped before the call, so acquire throws CancellationError rather than reporting
    // lockTimeout.
    stop.request_stop();
    EXPECT_THROW((void)ClosedLidFileLock::acquire(file, 5, 0.025, stop.get_token(), clock.timing()),
                 CancellationError);

    // Once the other process has gone, the next attempt takes it.
    holder.end();
    // acquireLock uses the store's own lock file; with the holder's process killed it is free
    // again.
    auto lock = session.store.acquireLock();
    EXPECT_TRUE(lock->held());
    EXPECT_EQ(test::modeOf(file), 0600u);
}

TEST(ClosedLidFileLock, EachAcquisitionConflictsWithAHeldOne) {
    Session session;
    // A second acquisition by this same process is refused as well.
    auto first = session.store.acquireLock();
    VirtualTiming clock;
    EXPECT_EQ(test::errorOf<ClosedLidSessionError>([&] {
                  (void)ClosedLidFileLock::acquire(session.store.lockFile(), 0.1, 0.025, {}, clock.timing());
              }),
              ClosedLidSessionError(ClosedLidSessionError::Code::lockTimeout));

    // A second release must do nothing.
    first->release();
    first->release(); // once only
    EXPECT_FALSE(first->held());
    auto second = ClosedLidFileLock::acquire(session.store.lockFile(), 0.1, 0.025, {}, clock.timing());
    EXPECT_TRUE(second->held());
    // Destroying the released first lock must not free the second. While the second is held, even
    // a timeout of 0 still reports lockTimeout.
    first.reset(); // freeing a released lock leaves the new one alone
    EXPECT_EQ(test::errorOf<ClosedLidSessionError>([&] {
                  (void)ClosedLidFileLock::acquire(session.store.lockFile(), 0, 0.025, {}, clock.timing());
              }),
              ClosedLidSessionError(ClosedLidSessionError::Code::lockTimeout));
}

// Whatever stands where the lock file or its folder goes and is not one is no one's lock: it is
// set aside (a link removed, never what it names; anything else renamed beside it with what it
// holds) and a lock file takes its place, never opened through a link. Only where even that fails
// does taking the lock fail, at once and as the state folder's, never as busy.
TEST(ClosedLidFileLock, WhatIsNoLockFileIsSetAsideForOne) {
    // Where a case expects something set aside: nowhere, the old folder at the lock path inside
    // the state folder, or the file that stood at the state folder, in that folder's parent.
    enum class Kept { nothing, lockFolder, stateFile };
    struct Case {
        const char* name;
        std::function<void(Session&)> arrange;
        Kept kept;
        // False only for the case where no lock can be made at all.
        bool usable = true;
    };
    const std::vector<Case> cases{
        {"a folder",
         [](Session& s) {
             std::filesystem::create_directories(s.store.lockFile());
             test::writeFile(s.store.lockFile() / "kept", "keep");
         },
         Kept::lockFolder},
        {"a link to a file",
         [](Session& s) {
             std::filesystem::create_directories(s.store.lockFile().parent_path());
             std::filesystem::create_symlink(s.scratch / "elsewhere", s.store.lockFile());
         },
         Kept::nothing},
        {"a link to nothing",
         [](Session& s) {
             std::filesystem::create_directories(s.store.lockFile().parent_path());
             std::filesystem::create_symlink(s.scratch / "nothing", s.store.lockFile());
         },
         Kept::nothing},
        {"a file where its folder goes",
         [](Session& s) {
             // Creates the state folder's parent, then a file at the state folder's own path, so
             // that file must be moved aside before the folder can be made.
             std::filesystem::create_directories(s.store.file.parent_path().parent_path());
             test::writeFile(s.store.file.parent_path(), "keep");
         },
         Kept::stateFile},
        {"a file where a folder above it goes", [](Session& s) { test::writeFile(s.scratch / "state", "keep"); },
         Kept::nothing, false},
    };
    // The one entry of `folder` whose name starts with `prefix`.
    const auto setAside = [](const std::filesystem::path& folder, const std::string& prefix) {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().starts_with(prefix))
                found.push_back(entry.path());
        // Exactly one entry must carry the prefix; an empty path is returned otherwise so the
        // caller still has a path to pass on.
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? std::filesystem::path() : found.front();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        // The target of the first link case. It must still read keep afterwards, showing the link
        // was removed without anything being written through it.
        test::writeFile(session.scratch / "elsewhere", "keep");
        c.arrange(session);
        if (!c.usable) {
            // A file sits where a folder above the state folder must go.
            // acquireInExistingDirectory must fail as stateFolderUnusable without a single sleep,
            // and acquireLock must throw FileError.
            VirtualTiming clock;
            EXPECT_EQ(test::errorOf<ClosedLidSessionError>([&] {
                          (void)ClosedLidFileLock::acquireInExistingDirectory(session.store.lockFile(), 5, 0.025,
                                                                             {}, clock.timing());
                      }),
                      ClosedLidSessionError(ClosedLidSessionError::Code::stateFolderUnusable));
            EXPECT_EQ(clock.sleeps, 0) << "failed at once";
            EXPECT_THROW((void)session.store.acquireLock(0), FileError);
            continue;
        }
        // acquireLock with 0, so success means the obstacle was cleared without waiting on a
        // retry.
        const auto lock = session.store.acquireLock(0);
        EXPECT_TRUE(lock->held());
        // symlink_status looks at the path itself, so a link left in place would fail this even if
        // it named a regular file.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(session.store.lockFile())));
        EXPECT_EQ(test::modeOf(session.store.lockFile()), 0600u);
        EXPECT_EQ(test::readFile(session.scratch / "elsewhere"), "keep");
        // It is the lock: another acquisition meets it.
        EXPECT_EQ(test::errorOf<ClosedLidSessionError>([&] { (void)session.store.acquireLock(0); }),
                  ClosedLidSessionError(ClosedLidSessionError::Code::lockTimeout));
        const auto folder = session.store.file.parent_path();
        switch (c.kept) {
        case Kept::nothing:
            // Only the new lock file remains in the state folder, so a link was removed, not
            // renamed aside.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
            break;
        case Kept::lockFolder:
            // The old folder keeps its contents under a name that starts with the lock file's name
            // and .set-aside-.
            EXPECT_EQ(test::readFile(setAside(folder, "closed-lid-session.lock.set-aside-") / "kept"), "keep");
            break;
        case Kept::stateFile:
            EXPECT_EQ(test::readFile(setAside(folder.parent_path(), "nested.set-aside-")), "keep");
            break;
        }
    }
}
