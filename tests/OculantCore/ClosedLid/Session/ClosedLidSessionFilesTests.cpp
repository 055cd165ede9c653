#include "OculantCore/ClosedLid/Power/CancellationError.h"
#include "OculantCore/ClosedLid/Session/ClosedLidMarkerStore.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionError.h"
#include "OculantPlatform/Foundation/Files.h"

#include "OculantCore/ClosedLid/ClosedLidTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace oculant;
using test::TempDir;

namespace {

const UUID generation = *UUID::parse("5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45");
const UUID otherGeneration = *UUID::parse("0D6F2B9C-3A45-4C8B-A1E7-5B3C1E2A9F4D");

// 2026-03-08T07:00:00Z and three quarters of a second.
const ClosedLidSessionMarker marker{4242, 1'772'950'000'123'456, generation,
                                    Date::fromUnix(1'772'953'200.75)};

struct Session {
    TempDir scratch;
    ClosedLidMarkerStore store = ClosedLidMarkerStore::inDirectory(scratch / "state/nested");
};

// Virtual time for the lock's wait: each sleep moves the clock by its length.
struct VirtualTiming {
    double now = 100;
    int sleeps = 0;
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
    explicit LockHolder(const std::filesystem::path& file) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
            const char held = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? '1' : '0';
            (void)!::write(ready[1], &held, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char held = 0;
        EXPECT_EQ(::read(ready[0], &held, 1), 1);
        EXPECT_EQ(held, '1');
        ::close(ready[0]);
    }
    ~LockHolder() { end(); }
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

    store.write(marker);
    EXPECT_EQ(test::readFile(store.file),
              R"({"enabledAt":"2026-03-08T07:00:00Z","generation":"5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45",)"
              R"("pid":4242,"processStartMicros":1772950000123456})");
    EXPECT_EQ(test::modeOf(store.file), 0600u);
    EXPECT_EQ(test::modeOf(store.file.parent_path()), 0700u);

    auto whole = marker;
    whole.enabledAt = Date::fromUnix(1'772'953'200);
    EXPECT_EQ(store.read(), whole);
    EXPECT_EQ(ClosedLidMarkerStore::atFile(store.file).read(), whole);
}

// The record of a command that may still turn sleep off travels in an optional key: written
// only while there is one, read back whole, and a marker without it (an older one) still reads.
TEST(ClosedLidMarkerStore, ARunningEnableTravelsInAnOptionalKey) {
    using Enabling = ClosedLidSessionMarker::Enabling;
    using Process = ClosedLidSessionMarker::CommandProcess;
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
    const auto decoded = [&](const std::string& enabling) {
        return ClosedLidSessionMarker::decode(R"({"enabledAt":"2026-03-08T07:00:00Z",)" + enabling + tail + "}");
    };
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

    store.writeHeartbeat(generation, 7, Date::fromUnix(1'772'953'200.9));
    EXPECT_EQ(test::readFile(store.heartbeatFile()), "5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45 7 1772953200\n");
    EXPECT_EQ(test::modeOf(store.heartbeatFile()), 0600u);
    EXPECT_EQ(ClosedLidMarkerStore::heartbeatLine(generation, 18446744073709551615u, Date::fromUnix(-1.5)),
              "5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45 18446744073709551615 -1\n");

    test::writeFile(store.heartbeatFile(), "beat \xff\n");
    EXPECT_EQ(store.readHeartbeat(), "beat \xEF\xBF\xBD\n");
    store.clearHeartbeat();
    EXPECT_FALSE(std::filesystem::exists(store.heartbeatFile()));
}

// A folder put where a session file goes between the look for strays and the rename is set
// aside in turn, and the file written, as it is when its folder was removed meanwhile; a writer
// that fails for another reason is not retried, and one that meets a new folder at every try
// gives up.
TEST(ClosedLidMarkerStore, AStrayPutThereWhileASessionFileIsWrittenIsSetAside) {
    enum class Stray { folderWithEntries, emptyFolder, folderRemoved, everyTime, ioError };
    const struct {
        const char* name;
        bool heartbeat;
        Stray stray;
        bool written;
        int setAside; // entries renamed beside the file
        int writes;
    } cases[] = {
        {"heartbeat, a folder with entries", true, Stray::folderWithEntries, true, 1, 2},
        {"heartbeat, an empty folder", true, Stray::emptyFolder, true, 0, 2},
        {"marker, a folder with entries", false, Stray::folderWithEntries, true, 1, 2},
        {"marker, an empty folder", false, Stray::emptyFolder, true, 0, 2},
        {"heartbeat, its folder removed", true, Stray::folderRemoved, true, 0, 2},
        {"marker, its folder removed", false, Stray::folderRemoved, true, 0, 2},
        {"heartbeat, a folder at every try", true, Stray::everyTime, false, 2, 3},
        {"marker, an I/O error", false, Stray::ioError, false, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        auto& store = session.store;
        const auto path = c.heartbeat ? store.heartbeatFile() : store.file;
        int writes = 0;
        const ClosedLidMarkerStore::FileWriter writer = [&](const std::filesystem::path& target,
                                                            std::string_view data) {
            ++writes;
            if (c.stray == Stray::ioError)
                throw FileError(FileError::Kind::system, EIO, "Write failed", target);
            if (c.stray == Stray::folderRemoved && writes == 1) {
                std::filesystem::remove_all(target.parent_path());
                throw FileError(FileError::Kind::system, ENOENT, "Write failed", target);
            }
            if ((writes == 1 && c.stray != Stray::folderRemoved) || c.stray == Stray::everyTime) {
                std::filesystem::create_directories(c.stray == Stray::emptyFolder ? target : target / "inside");
            }
            writeFileAtomically(target, data);
        };
        std::filesystem::create_directories(path.parent_path());
        bool written = true;
        if (c.heartbeat) {
            store.heartbeatWriter = writer;
            written = store.writeHeartbeat(generation, 1, Date::fromUnix(1'772'953'200)) == 0;
        } else {
            store.markerWriter = writer;
            try {
                store.write(marker);
            } catch (const FileError&) {
                written = false;
            }
        }
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(writes, c.writes);
        EXPECT_EQ(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)), c.written);
        int setAside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
            if (entry.path().filename().string().starts_with(path.filename().string() + ".set-aside-"))
                ++setAside;
        EXPECT_EQ(setAside, c.setAside);
        if (c.written && !c.heartbeat) {
            const auto read = store.read();
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(read->generation, marker.generation);
        }
    }
}

// A repair of the folder under way in another process is waited for: the beat is written once
// that turn ends, not failed as a folder that cannot be written.
TEST(ClosedLidMarkerStore, AHeartbeatWaitsForAnotherRepairOfItsFolder) {
    Session session;
    const auto& store = session.store;
    const auto folder = store.file.parent_path();
    std::filesystem::create_directories(store.heartbeatFile() / "inside");
    const int turn = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(turn, 0);
    ASSERT_EQ(::flock(turn, LOCK_EX), 0);
    std::thread other([turn] {
        ::usleep(150'000);
        ::close(turn); // the other repair's turn ends
    });
    EXPECT_EQ(store.writeHeartbeat(generation, 1, Date::fromUnix(1'772'953'200)), 0);
    other.join();
    EXPECT_TRUE(store.hasBeat());
}

TEST(ClosedLidFileLock, ALockHeldElsewhereTimesOutAfterFiveSeconds) {
    Session session;
    const auto file = session.store.lockFile();
    std::filesystem::create_directories(file.parent_path());
    LockHolder holder(file);

    VirtualTiming clock;
    EXPECT_EQ(test::errorOf<ClosedLidSessionError>(
                  [&] { (void)ClosedLidFileLock::acquire(file, 5, 0.025, {}, clock.timing()); }),
              ClosedLidSessionError(ClosedLidSessionError::Code::lockTimeout));
    EXPECT_NEAR(clock.now - 100, 5.0, 0.03);
    EXPECT_NEAR(clock.sleeps, 200, 1);

    // Stopped while waiting: the caller learns it at the next retry.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW((void)ClosedLidFileLock::acquire(file, 5, 0.025, stop.get_token(), clock.timing()),
                 CancellationError);

    // Once the other process has gone, the next attempt takes it.
    holder.end();
    auto lock = session.store.acquireLock();
    EXPECT_TRUE(lock->held());
    EXPECT_EQ(test::modeOf(file), 0600u);
}

TEST(ClosedLidFileLock, EachAcquisitionConflictsWithAHeldOne) {
    Session session;
    auto first = session.store.acquireLock();
    VirtualTiming clock;
    EXPECT_EQ(test::errorOf<ClosedLidSessionError>([&] {
                  (void)ClosedLidFileLock::acquire(session.store.lockFile(), 0.1, 0.025, {}, clock.timing());
              }),
              ClosedLidSessionError(ClosedLidSessionError::Code::lockTimeout));

    first->release();
    first->release(); // once only
    EXPECT_FALSE(first->held());
    auto second = ClosedLidFileLock::acquire(session.store.lockFile(), 0.1, 0.025, {}, clock.timing());
    EXPECT_TRUE(second->held());
    first.reset(); // freeing a released lock leaves the new one alone
    EXPECT_EQ(test::errorOf<ClosedLidSessionError>([&] {
                  (void)ClosedLidFileLock::acquire(session.store.lockFile(), 0, 0.025, {}, clock.timing());
              }),
              ClosedLidSessionError(ClosedLidSessionError::Code::lockTimeout));
}

// What stands at the lock file's path decides. A folder, a link, a FIFO or another user's file is
// no one's lock: it is set aside beside it (an empty folder removed; a link renamed, never what it
// names) and a lock file takes its place, never opened through a link. A lock file of ours that
// cannot be opened (no descriptors left, an I/O error on a network home) may be held by someone:
// it stays where it is, and taking the lock fails at once as the state folder's, never as busy.
// The state folder's own path is never moved: a file or a link to nothing there is the folder's
// fault, named in words.
TEST(ClosedLidFileLock, WhatStandsAtTheLockPathDecidesItsRepair) {
    enum class Outcome { lock, unusable, folderError };
    struct Case {
        const char* name;
        std::function<void(Session&)> arrange;
        Outcome outcome;
        int setAside;            // entries beside the lock file named "closed-lid-session.lock.set-aside-…"
        int failingOpens = 0;    // opens that fail with `openError` before the real one
        int openError = 0;
    };
    const auto lockFile = [](Session& s) { return s.store.lockFile(); };
    const auto inFolder = [&](Session& s) { std::filesystem::create_directories(lockFile(s).parent_path()); };
    const std::vector<Case> cases{
        {"a folder with something in it",
         [&](Session& s) {
             std::filesystem::create_directories(lockFile(s));
             test::writeFile(lockFile(s) / "kept", "keep");
         },
         Outcome::lock, 1},
        {"an empty folder", [&](Session& s) { std::filesystem::create_directories(lockFile(s)); }, Outcome::lock, 0},
        {"a link to a file",
         [&](Session& s) {
             inFolder(s);
             std::filesystem::create_symlink(s.scratch / "elsewhere", lockFile(s));
         },
         Outcome::lock, 1},
        {"a link to nothing",
         [&](Session& s) {
             inFolder(s);
             std::filesystem::create_symlink(s.scratch / "nothing", lockFile(s));
         },
         Outcome::lock, 1},
        {"a FIFO",
         [&](Session& s) {
             inFolder(s);
             ASSERT_EQ(::mkfifo(lockFile(s).c_str(), 0600), 0);
         },
         Outcome::lock, 1},
        // Only root can hand a file to another user (CI runs as root); elsewhere the case finds
        // nothing there and a lock file is simply made.
        {"another user's file",
         [&](Session& s) {
             inFolder(s);
             test::writeFile(lockFile(s), "");
             if (::chown(lockFile(s).c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0)
                 std::filesystem::remove(lockFile(s));
         },
         Outcome::lock, ::geteuid() == 0 ? 1 : 0},
        {"its lock file, with no descriptors left",
         [&](Session& s) {
             inFolder(s);
             test::writeFile(lockFile(s), "");
         },
         Outcome::unusable, 0, 1, EMFILE},
        {"its lock file, with the system's file table full",
         [&](Session& s) {
             inFolder(s);
             test::writeFile(lockFile(s), "");
         },
         Outcome::unusable, 0, 1, ENFILE},
        {"its lock file, on a home that answers with I/O errors",
         [&](Session& s) {
             inFolder(s);
             test::writeFile(lockFile(s), "");
         },
         Outcome::unusable, 0, 1, EIO},
        {"its lock file, on a stale network handle",
         [&](Session& s) {
             inFolder(s);
             test::writeFile(lockFile(s), "");
         },
         Outcome::unusable, 0, 1, ESTALE},
        {"a file where its folder goes",
         [](Session& s) {
             std::filesystem::create_directories(s.store.file.parent_path().parent_path());
             test::writeFile(s.store.file.parent_path(), "keep");
         },
         Outcome::unusable, 0},
        {"a link to nothing where its folder goes",
         [](Session& s) {
             std::filesystem::create_directories(s.store.file.parent_path().parent_path());
             std::filesystem::create_symlink(s.scratch / "away/Oculant", s.store.file.parent_path());
         },
         Outcome::unusable, 0},
        {"a file where a folder above it goes", [](Session& s) { test::writeFile(s.scratch / "state", "keep"); },
         Outcome::folderError, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        test::writeFile(session.scratch / "elsewhere", "keep");
        c.arrange(session);
        const auto folder = session.store.file.parent_path();
        std::error_code absent;
        const auto before = std::filesystem::symlink_status(folder, absent).type();
        const auto beforeStamp = fileStamp(lockFile(session));

        int opens = 0;
        ClosedLidFileLock::Opening opening = ClosedLidFileLock::Opening::system();
        const auto open = opening.open;
        opening.open = [&](const std::filesystem::path& file, int flags) {
            if (opens++ < c.failingOpens) {
                errno = c.openError;
                return FileDescriptor();
            }
            return open(file, flags);
        };
        VirtualTiming clock;
        const auto acquire = [&] {
            return ClosedLidFileLock::acquire(lockFile(session), 5, 0.025, {}, clock.timing(), opening);
        };

        switch (c.outcome) {
        case Outcome::lock: {
            const auto lock = acquire();
            EXPECT_TRUE(lock->held());
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(lockFile(session))));
            EXPECT_EQ(test::modeOf(lockFile(session)), 0600u);
            // It is the lock: another acquisition meets it.
            EXPECT_EQ(test::errorOf<ClosedLidSessionError>([&] { (void)session.store.acquireLock(0); }),
                      ClosedLidSessionError(ClosedLidSessionError::Code::lockTimeout));
            break;
        }
        case Outcome::unusable:
            EXPECT_EQ(test::errorOf<ClosedLidSessionError>([&] { (void)acquire(); }),
                      ClosedLidSessionError(ClosedLidSessionError::Code::stateFolderUnusable));
            EXPECT_EQ(clock.sleeps, 0) << "failed at once";
            break;
        case Outcome::folderError:
            EXPECT_THROW((void)acquire(), FileError);
            break;
        }
        EXPECT_EQ(test::readFile(session.scratch / "elsewhere"), "keep");
        if (std::filesystem::is_directory(folder)) {
            int found = 0;
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                if (!entry.path().filename().string().starts_with("closed-lid-session.lock.set-aside-"))
                    continue;
                ++found;
                if (std::string(c.name) == "a folder with something in it") {
                    EXPECT_EQ(test::readFile(entry.path() / "kept"), "keep");
                }
            }
            EXPECT_EQ(found, c.setAside);
        }
        if (c.outcome == Outcome::unusable && beforeStamp) {
            EXPECT_EQ(fileStamp(lockFile(session)), beforeStamp) << "the lock file in place was moved";
        }
        // The state folder's own path keeps what stood there.
        if (before != std::filesystem::file_type::not_found) {
            EXPECT_EQ(std::filesystem::symlink_status(folder, absent).type(), before);
        }
    }
}

// Two acquirers that both find a stray at the lock path end with one holder of the lock file that
// stands there, whatever the second does between the first's judging of the stray and its move:
// repair the same path itself (it waits its turn) or, finding the stray gone, make the lock file
// and take it (what the first moves then goes back). The folder set aside keeps what it held.
TEST(ClosedLidFileLock, TwoAcquirersOfAStrayPathEndWithOneHolder) {
    const struct {
        const char* name;
        bool strayGoneFirst; // the second finds nothing at the path rather than the stray
        int heldBy;          // 1: the first acquirer, 2: the second
        int setAside;
    } cases[] = {
        {"the second repairs the same stray", false, 1, 1},
        {"the second finds the stray gone and makes the file", true, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        const auto file = session.store.lockFile();
        test::writeFile(file / "note.txt", "kept");
        VirtualTiming clock;
        std::unique_ptr<ClosedLidFileLock> second;
        bool secondRan = false;
        ClosedLidFileLock::Opening opening = ClosedLidFileLock::Opening::system();
        opening.afterJudging = [&] {
            if (std::exchange(secondRan, true))
                return;
            if (c.strayGoneFirst)
                std::filesystem::rename(file, session.scratch / "moved by hand");
            try {
                second = ClosedLidFileLock::acquire(file, 0.05, 0.025, {}, clock.timing());
            } catch (const ClosedLidSessionError& error) {
                EXPECT_EQ(error.code(), ClosedLidSessionError::Code::lockTimeout);
            }
        };
        std::unique_ptr<ClosedLidFileLock> first;
        try {
            first = ClosedLidFileLock::acquire(file, 0.05, 0.025, {}, clock.timing(), opening);
        } catch (const ClosedLidSessionError& error) {
            EXPECT_EQ(error.code(), ClosedLidSessionError::Code::lockTimeout);
        }
        EXPECT_TRUE(secondRan);
        EXPECT_EQ(first != nullptr, c.heldBy == 1) << "first";
        EXPECT_EQ(second != nullptr, c.heldBy == 2) << "second";
        // The holder's lock is on the file at the path: a third acquirer meets it.
        EXPECT_EQ(test::errorOf<ClosedLidSessionError>([&] { (void)session.store.acquireLock(0); }),
                  ClosedLidSessionError(ClosedLidSessionError::Code::lockTimeout));
        int found = 0;
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
            if (entry.path().filename().string().starts_with("closed-lid-session.lock.set-aside-")) {
                ++found;
                EXPECT_EQ(test::readFile(entry.path() / "note.txt"), "kept");
            }
        EXPECT_EQ(found, c.setAside);
    }
}

// A lock file that cannot be opened while someone holds it stays theirs: the next acquisition
// waits for that holder, never taking a fresh file beside the held one.
TEST(ClosedLidFileLock, AFailedOpenLeavesTheHeldLockToItsHolder) {
    Session session;
    const auto first = session.store.acquireLock(0);
    ClosedLidFileLock::Opening failing = ClosedLidFileLock::Opening::system();
    failing.open = [](const std::filesystem::path&, int) {
        errno = EMFILE;
        return FileDescriptor();
    };
    VirtualTiming clock;
    EXPECT_EQ(test::errorOf<ClosedLidSessionError>([&] {
                  (void)ClosedLidFileLock::acquire(session.store.lockFile(), 5, 0.025, {}, clock.timing(), failing);
              }),
              ClosedLidSessionError(ClosedLidSessionError::Code::stateFolderUnusable));
    EXPECT_EQ(test::errorOf<ClosedLidSessionError>([&] {
                  (void)ClosedLidFileLock::acquire(session.store.lockFile(), 1, 0.025, {}, clock.timing());
              }),
              ClosedLidSessionError(ClosedLidSessionError::Code::lockTimeout));
    EXPECT_GT(clock.sleeps, 0) << "the second acquisition waited for the first";
    first->release();
    EXPECT_TRUE(ClosedLidFileLock::acquire(session.store.lockFile(), 1, 0.025, {}, clock.timing())->held());
}

// A state folder removed again between its making and the lock file's opening is made once more;
// one that keeps being removed fails as unusable.
TEST(ClosedLidFileLock, AStateFolderRemovedWhileTheLockIsTakenIsMadeAgain) {
    constexpr int always = 1000;
    for (const int removals : {1, always}) {
        SCOPED_TRACE(removals);
        Session session;
        const auto folder = session.store.file.parent_path();
        ClosedLidFileLock::Opening removing = ClosedLidFileLock::Opening::system();
        int opens = 0;
        removing.open = [&](const std::filesystem::path& file, int flags) {
            if (++opens <= removals) {
                std::filesystem::remove_all(folder);
                errno = ENOENT;
                return FileDescriptor();
            }
            return openPrivateFile(file, flags);
        };
        VirtualTiming clock;
        if (removals == 1) {
            EXPECT_TRUE(
                ClosedLidFileLock::acquire(session.store.lockFile(), 5, 0.025, {}, clock.timing(), removing)->held());
            EXPECT_TRUE(std::filesystem::is_directory(folder));
        } else {
            EXPECT_EQ(test::errorOf<ClosedLidSessionError>([&] {
                          (void)ClosedLidFileLock::acquire(session.store.lockFile(), 5, 0.025, {}, clock.timing(),
                                                           removing);
                      }),
                      ClosedLidSessionError(ClosedLidSessionError::Code::stateFolderUnusable));
            EXPECT_LT(opens, 20) << "gave up";
        }
    }
}

// A link to nothing where the state folder goes (its disk gone) is never replaced: taking the
// lock fails, saying in words which link it is and where it points.
TEST(ClosedLidFileLock, ALinkedStateFolderIsNeverReplaced) {
    TempDir scratch;
    std::filesystem::create_directories(scratch / "vol/Oculant");
    std::filesystem::create_symlink(scratch / "vol/Oculant", scratch / "state");
    const auto store = ClosedLidMarkerStore::inDirectory(scratch / "state");
    EXPECT_TRUE(store.acquireLock(0)->held());
    EXPECT_TRUE(std::filesystem::exists(scratch / "vol/Oculant/closed-lid-session.lock"));

    std::filesystem::rename(scratch / "vol", scratch / "vol-away");
    std::string text;
    try {
        (void)store.acquireLock(0);
        ADD_FAILURE() << "the lock was taken";
    } catch (const ClosedLidSessionError& error) {
        EXPECT_EQ(error.code(), ClosedLidSessionError::Code::stateFolderUnusable);
        text = error.description();
    }
    EXPECT_NE(text.find((scratch / "state").string()), std::string::npos) << text;
    EXPECT_NE(text.find((scratch / "vol/Oculant").string()), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::is_symlink(scratch / "state"));

    std::filesystem::rename(scratch / "vol-away", scratch / "vol");
    EXPECT_TRUE(store.acquireLock(0)->held());
    EXPECT_TRUE(std::filesystem::is_symlink(scratch / "state"));
}
