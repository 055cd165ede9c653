// The control socket's files and the agents' run files keep their modes whatever the umask and
// stay usable by their owner, tried as an ordinary user (root reads and writes through any mode).
// The platform's and core's files: tests/OculantCore/StateFileModeTests.cpp.

#include "OculantControl/Agents/AgentLifecycle.h"
#include "OculantControl/Socket/ActivationChannel.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/LocalSocketServer.h"
#include "OculantControl/Socket/SocketEndpoint.h"

#include "support/SocketServerThread.h"
#include "support/StateFileModes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace oculant;
using test::require;
namespace fs = std::filesystem;

namespace {

// Uses lstat, so a symbolic link reports its own mode rather than its target's. The result keeps
// only the permission and special bits (mask 07777). When the entry cannot be read, it returns
// 07777, which never equals the 0700 or 0600 the rows expect, so a missing entry fails its check.
unsigned entryModeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777;
}

// Each row gives a name, a body called with the scratch root and a run number, and the entries
// under that root with the modes they must have afterwards.
std::vector<test::StateFileRow> rows() {
    return {
        {"control socket (app.lock, the socket folder, both sockets)",
         [](const fs::path& root, int) {
             const SocketEndpoint endpoint(root / "state");
             // The server stays up only while this object is in scope, so every mode check and
             // send in this body runs while the folder and sockets exist.
             test::SocketServerThread server(endpoint,
                                      [](const ControlRequest&) { return ControlResponse{.ok = true}; });
             // The socket folder and the sockets, which the server removes when it ends.
             require(entryModeOf(endpoint.directory()) == 0700,
                     "socket folder has mode " + test::octal(entryModeOf(endpoint.directory())));
             require(entryModeOf(endpoint.path()) == 0600,
                     "control socket has mode " + test::octal(entryModeOf(endpoint.path())));
             // Sends an empty request. The handler above answers every request with ok set, so a
             // false result means the socket could not be reached at its mode.
             require(LocalSocketClient::send({}, endpoint).ok, "no answer on the control socket");
             std::atomic<int> received = 0;
             // The activation server starts after the control server, so its socket goes into the
             // folder the control server already made.
             ActivationChannel::Server activation(endpoint, [&](const std::string&) { ++received; });
             const auto channel = ActivationChannel::path(endpoint.directory());
             require(entryModeOf(channel) == 0600,
                     "activation socket has mode " + test::octal(entryModeOf(channel)));
             require(ActivationChannel::send(endpoint, std::string(ActivationChannel::showSettings)),
                     "no answer on the activation socket");
         },
         {{"state", 0700}, {"state/app.lock", 0600, true}}},
        {"agent run lock and record",
         [](const fs::path& root, int run) {
             // The application handler throws if it is ever called, so this row passes only
             // through the lifecycle's own file work.
             const AgentLifecycle lifecycle(root / "state", AgentPIDs::system(), {},
                                            [](const ControlRequest&) -> ControlResponse {
                                                throw std::runtime_error("no application here");
                                            });
             AgentCommand command;
             command.agent = "build";
             command.run = "42";
             // Adding the run number gives each call a different date, so the record read back
             // must be the one this call wrote.
             const AgentRunRecord record{UUID::random(), Date::fromUnix(1'772'953'200 + run)};
             // Saving inside locked makes this one step create both the lock file and the record
             // the row lists.
             lifecycle.locked(command, [&] {
                 lifecycle.save(record, command);
                 return ControlResponse{.ok = true};
             });
             require(lifecycle.currentRecord(command) == record, "run record not read back");
         },
         {{"state/agents", 0700},
          {"state/agents/build.42.lock", 0600, true},
          {"state/agents/build.42.json", 0600}}},
    };
}

} // namespace

TEST(ControlFileModes, ARestrictiveUmaskLocksNoOneOutOfTheControlFiles) {
    // Skips rather than fails where no unprivileged run is possible, since root would pass any
    // mode check.
    if (const auto reason = test::whyNotUnprivileged())
        GTEST_SKIP() << *reason;
    test::TempDir scratch;
    ASSERT_TRUE(test::handToUnprivilegedUser(scratch.path()));
    // Runs every row against the scratch folder and checks each listed entry's mode.
    test::expectUmaskProof(rows(), scratch.path());
    // A socket folder a failed run may have left.
    std::error_code ignored;
    // Errors are collected and dropped, so a folder that is already gone does not fail the test.
    fs::remove_all(SocketEndpoint(scratch / "state").directory(test::unprivilegedUser), ignored);
}
