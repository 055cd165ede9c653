// The application's two sockets when what they need runs short: a process limit on open files
// far below what callers would take, and a socket folder that cannot be made again for a while.

#include "OculantControl/Socket/DescriptorBudget.h"
#include "OculantControl/Socket/LineFraming.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "e2e/Scratch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace oculant;
using namespace oculant::test;

namespace {

// This process's soft limit on open files, lowered while a program is started so that the
// program inherits it.
class LoweredOpenFileLimit {
  public:
    explicit LoweredOpenFileLimit(rlim_t files) {
        ::getrlimit(RLIMIT_NOFILE, &m_previous);
        const rlimit limit{files, m_previous.rlim_max};
        m_lowered = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    ~LoweredOpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_previous); }
    LoweredOpenFileLimit(const LoweredOpenFileLimit&) = delete;
    LoweredOpenFileLimit& operator=(const LoweredOpenFileLimit&) = delete;
    bool lowered() const { return m_lowered; }

  private:
    rlimit m_previous{};
    bool m_lowered = false;
};

std::size_t openDescriptors(pid_t pid) {
    std::error_code error;
    std::size_t count = 0;
    for (auto entry = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && entry != std::filesystem::directory_iterator(); entry.increment(error))
        ++count;
    return count;
}

// Callers that pour into both sockets as fast as they connect, each keeping its last few
// connections open without a word, the way a flood of idle clients does.
class CallerFlood {
  public:
    explicit CallerFlood(const std::filesystem::path& socketDirectory) {
        const std::vector<std::filesystem::path> paths{socketDirectory / "control.sock",
                                                       socketDirectory / "activation.sock"};
        for (int n = 0; n < 8; ++n)
            m_threads.emplace_back([this, paths, n] {
                std::deque<FileDescriptor> held;
                for (std::size_t turn = static_cast<std::size_t>(n); !m_stop; ++turn) {
                    const auto address = LineFraming::address(paths[turn % paths.size()].string());
                    FileDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
                    LineFraming::setTimeouts(client.get(), 0.2, 0.2, "flood");
                    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                        std::this_thread::yield();
                        continue;
                    }
                    ++m_connected;
                    held.push_back(std::move(client));
                    if (held.size() > 32)
                        held.pop_front();
                }
            });
    }
    ~CallerFlood() { stop(); }
    CallerFlood(const CallerFlood&) = delete;
    CallerFlood& operator=(const CallerFlood&) = delete;

    void stop() {
        m_stop = true;
        for (auto& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }
    std::size_t connected() const { return m_connected; }

  private:
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_connected{0};
    std::vector<std::thread> m_threads;
};

bool appStillRuns(const Subprocess& app) { return !isZombie(app.pid()); }

} // namespace

// Started with a low limit on open files while callers pour into both sockets, the application
// keeps running: the callers never take the descriptors it needs (they wait or are told it is
// too busy), and once they stop it answers and takes hand-overs as ever, and quits cleanly.
TEST(AppSockets, UnderALowDescriptorLimitCallersNeverTakeWhatTheAppNeeds) {
    for (const rlim_t limit : {64, 128}) {
        SCOPED_TRACE(limit);
        Scratch s(Scratch::Variables{{"OCULANT_LOG", "error"}});
        ASSERT_EQ(runProcess(simulatorProgram(), {"init", s.sim.path().string()}, s.environment).exitStatus, 0);
        std::unique_ptr<Subprocess> app;
        {
            const LoweredOpenFileLimit lowered(limit);
            ASSERT_TRUE(lowered.lowered());
            app = std::make_unique<Subprocess>(bundleProgram("OculantApp"), std::vector<std::string>{},
                                               s.environment);
        }
        // The callers come as soon as the sockets are there.
        CallerFlood flood(s.endpoint.directory());
        std::size_t mostOpen = 0;
        const auto floodWent = [&](std::size_t connections) {
            return waitFor(
                [&] {
                    mostOpen = std::max(mostOpen, openDescriptors(app->pid()));
                    return !appStillRuns(*app) || flood.connected() >= connections;
                },
                30);
        };
        ASSERT_TRUE(floodWent(150)) << app->standardError();
        ASSERT_TRUE(appStillRuns(*app)) << app->standardError();
        // A caller meanwhile is answered or told the application is too busy.
        const auto during = runProcess(bundleProgram("oculant"), {"status"}, s.environment, 30);
        EXPECT_TRUE(during.exitStatus == 0 || during.standardError.find("too busy") != std::string::npos)
            << during.standardError;
        ASSERT_TRUE(floodWent(300)) << app->standardError();
        flood.stop();
        ASSERT_TRUE(appStillRuns(*app)) << app->standardError();
        EXPECT_LE(mostOpen, limit - DescriptorBudget::headroom);

        const auto status = runProcess(bundleProgram("oculant"), {"status"}, s.environment, 30);
        EXPECT_EQ(status.exitStatus, 0) << status.standardError;
        const auto handOver = runProcess(bundleProgram("OculantApp"), {"--settings"}, s.environment, 30);
        EXPECT_EQ(handOver.exitStatus, 0) << handOver.standardError;
        app->signal(SIGTERM);
        const auto exit = app->wait(10);
        ASSERT_TRUE(exit.has_value());
        EXPECT_TRUE(WIFEXITED(*exit) && WEXITSTATUS(*exit) == 0) << *exit << "\n" << app->standardError();
    }
}

namespace {

// A folder of another user's, made beside `path` and swapped in at once for what stands there;
// what stood there is then at `aside()`.
class AnotherUsersFolderSwappedIn {
  public:
    explicit AnotherUsersFolderSwappedIn(std::filesystem::path path)
        : m_path(std::move(path)), m_aside(m_path.string() + "-aside") {
        if (::mkdir(m_aside.c_str(), 0700) != 0 || ::chown(m_aside.c_str(), 65534, 65534) != 0)
            return;
        m_swapped = ::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, m_aside.c_str(), RENAME_EXCHANGE) == 0;
    }
    ~AnotherUsersFolderSwappedIn() {
        std::error_code ignored;
        std::filesystem::remove_all(m_aside, ignored);
        if (m_swapped)
            ::rmdir(m_path.c_str());
    }
    AnotherUsersFolderSwappedIn(const AnotherUsersFolderSwappedIn&) = delete;
    AnotherUsersFolderSwappedIn& operator=(const AnotherUsersFolderSwappedIn&) = delete;

    bool swapped() const { return m_swapped; }
    const std::filesystem::path& aside() const { return m_aside; }
    // The other user's folder goes.
    void remove() {
        if (std::exchange(m_swapped, false))
            ::rmdir(m_path.c_str());
    }

  private:
    std::filesystem::path m_path;
    std::filesystem::path m_aside;
    bool m_swapped = false;
};

// A home folder that others can change, so that no private folder in it can hold the sockets.
struct OpenHome {
    TempDir home;
    OpenHome() { ::chmod(home.path().c_str(), 0777); }
};

struct NowhereElseToBind : OpenHome, Scratch {
    NowhereElseToBind()
        : Scratch(Variables{{"OCULANT_LOG", std::nullopt},
                            {"HOME", home.path().string()},
                            {"XDG_RUNTIME_DIR", std::nullopt}}) {}
};

} // namespace

// The socket folder is replaced by another user's while no other folder of the user's can hold
// the sockets (no runtime folder, a home folder open to others): neither socket can be made
// again, which the log says, and both are made again soon after that folder goes, so that the
// tool and a second launch reach the application once more.
TEST(AppSockets, ASocketThatCouldNotBeMadeAgainComesBackOnceItCanBe) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder of another user";
    NowhereElseToBind s;
    if (std::filesystem::exists(s.endpoint.runtimeFolder(::getuid())))
        GTEST_SKIP() << "this machine has " << s.endpoint.runtimeFolder(::getuid());
    ASSERT_EQ(runProcess(simulatorProgram(), {"init", s.sim.path().string()}, s.environment).exitStatus, 0);
    Subprocess app(bundleProgram("OculantApp"), {}, s.environment);
    ASSERT_TRUE(waitFor([&] { return s.status().has_value(); }, 20)) << app.standardError();
    const auto shared = s.endpoint.sharedDirectory(::getuid());
    ASSERT_EQ(s.endpoint.directory(), shared);
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(shared / "activation.sock"); }, 10));

    AnotherUsersFolderSwappedIn obstacle(shared);
    ASSERT_TRUE(obstacle.swapped()) << std::strerror(errno);
    std::filesystem::remove_all(obstacle.aside()); // the old folder, as a cleaner of /tmp would
    const auto logged = [&app](const std::string& line) {
        return app.standardError().find(line) != std::string::npos;
    };
    for (const std::string socket : {"control", "activation"})
        EXPECT_TRUE(waitFor([&] { return logged("The " + socket + " socket couldn't be made again; trying again: " +
                                                "Control directory must be owned by this user"); },
                            10))
            << app.standardError();
    const auto meanwhile = runProcess(bundleProgram("oculant"), {"status"}, s.environment, 30);
    EXPECT_NE(meanwhile.exitStatus, 0) << meanwhile.standardOutput;

    // Each socket is tried again on its own, at least once a second.
    obstacle.remove();
    EXPECT_TRUE(waitFor([&] { return s.status().has_value(); }, 3)) << app.standardError();
    EXPECT_TRUE(waitFor([&] { return logged("The activation socket was made again."); }, 3)) << app.standardError();
    const auto status = runProcess(bundleProgram("oculant"), {"status"}, s.environment, 30);
    EXPECT_EQ(status.exitStatus, 0) << status.standardError;
    const auto handOver = runProcess(bundleProgram("OculantApp"), {"--settings"}, s.environment, 30);
    EXPECT_EQ(handOver.exitStatus, 0) << handOver.standardError;
    EXPECT_TRUE(logged("The control socket was made again.")) << app.standardError();
    const auto answer = s.status();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->appPID, app.pid());
}
