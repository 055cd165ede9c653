#include "OculantControl/Agents/AgentRenewerSpawner.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "support/ScopedEnvironment.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/wait.h>

using namespace oculant;
using namespace oculant::test;

namespace {

std::string spawnRefusal(const std::filesystem::path& executable) {
    try {
        AgentRenewerSpawner::spawn(executable, "a", "r", 42);
    } catch (const AgentRenewerSpawnError& error) {
        return error.detail();
    }
    return "<spawned>";
}

// The value of a "Name:\tvalue" line of /proc/<pid>/status.
std::string statusLine(pid_t pid, const std::string& name) {
    const auto status = readFile("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("\n" + name + ":\t");
    return at == std::string::npos ? "" : status.substr(at + name.size() + 3, status.find('\n', at + 1) - at - name.size() - 3);
}

} // namespace

TEST(AgentRenewerSpawner, OnlyAnExecutableFile) {
    TempDir folder;
    writeFile(folder / "plain", "#!/bin/sh\n");
    const std::string unavailable = "The agent renewer isn't available.";
    EXPECT_EQ(spawnRefusal(folder / "plain"), unavailable);
    EXPECT_EQ(spawnRefusal(folder / "missing"), unavailable);
    EXPECT_EQ(spawnRefusal(folder.path()), unavailable);
}

// The child starts detached and clean: its own session, streams on /dev/null, none of the
// caller's other descriptors (even those open without close-on-exec), no blocked or ignored
// signals, the caller's environment, and the renewer's arguments.
TEST(AgentRenewerSpawner, StartsADetachedCleanChild) {
    TempDir folder;
    ScopedEnvironment environment;
    environment.set("AGENT_SPAWN_PROBE", "here");
    const auto probe = folder / "probe";
    const auto arguments = folder / "arguments";
    writeFile(probe, "#!/bin/sh\necho \"$*\" > " + arguments.string() + ".part\nmv " + arguments.string() + ".part " +
                         arguments.string() + "\nexec sleep 30\n");
    std::filesystem::permissions(probe, std::filesystem::perms::owner_all);

    // What a careless caller might leave around: an inheritable descriptor, an ignored and a
    // blocked signal.
    FileDescriptor leaked(::open((folder / "probe").c_str(), O_RDONLY));
    ASSERT_TRUE(leaked.valid());
    const auto previous = std::signal(SIGUSR1, SIG_IGN);
    sigset_t blocked;
    sigset_t before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    const auto pid = AgentRenewerSpawner::spawn(probe, "build", "42", 4242);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    std::signal(SIGUSR1, previous);

    const auto proc = std::filesystem::path("/proc") / std::to_string(pid);
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(arguments) && readFile(proc / "comm") == "sleep\n"; }, 30));
    EXPECT_EQ(readFile(arguments), "agent _renew --agent build --run 42 --pid 4242\n");

    const auto stat = readFile(proc / "stat");
    const auto fields = stat.substr(stat.rfind(')') + 2);
    // state ppid pgrp session: a new session led by the child
    std::istringstream words(fields);
    std::string state, ppid, group, session;
    words >> state >> ppid >> group >> session;
    EXPECT_EQ(session, std::to_string(pid));
    EXPECT_EQ(group, std::to_string(pid));

    // Right after the exec the dynamic loader briefly holds the libraries it maps open, so the
    // table is read until it settles; a descriptor the child inherited never goes away.
    const std::map<int, std::string> expected{{0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}};
    std::map<int, std::string> descriptors;
    const auto readDescriptors = [&] {
        descriptors.clear();
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(proc / "fd", error)) {
            const auto target = std::filesystem::read_symlink(entry.path(), error);
            if (!error)
                descriptors[std::stoi(entry.path().filename().string())] = target.string();
        }
        return descriptors == expected;
    };
    waitFor(readDescriptors, 10);
    EXPECT_EQ(descriptors, expected);
    // Signals 1 to 31; the C library keeps two of the real-time ones for itself.
    const auto standardSignals = [&](const std::string& name) {
        return std::stoull(statusLine(pid, name), nullptr, 16) & 0x7fffffffu;
    };
    EXPECT_EQ(standardSignals("SigBlk"), 0u);
    EXPECT_EQ(standardSignals("SigIgn"), 0u);

    const auto variables = readFile(proc / "environ");
    EXPECT_NE(variables.find(std::string("AGENT_SPAWN_PROBE=here") + '\0'), std::string::npos);

    ::kill(pid, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
}
