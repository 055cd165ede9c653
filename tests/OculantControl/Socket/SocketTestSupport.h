#pragma once

#include "OculantControl/Socket/SocketEndpoint.h"
#include "support/TempDir.h"

#include <filesystem>
#include <string>
#include <unistd.h>

namespace oculant::test {

// A fresh state directory and its endpoint; the socket directory in /tmp is removed afterwards
// whatever the test left there. The users' runtime folders are looked for in a scratch folder
// ("run" beside the state directory), missing until a test makes them, so that what the test
// finds does not depend on the machine's own.
struct SocketFixtureState {
    TempDir state;
    SocketEndpoint endpoint{state.path() / "state", SocketRoots{.runtime = state.path() / "run"}};

    ~SocketFixtureState() {
        std::error_code ignored;
        const auto shared = endpoint.sharedDirectory(::getuid());
        std::filesystem::permissions(shared, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(shared, ignored);
    }
};

// Connects to a socket path; -1 on failure.
int connectTo(const std::filesystem::path& path);
// Sends raw bytes, then reads until the server closes; returns everything that came back.
std::string exchange(const std::filesystem::path& path, const std::string& bytes);

} // namespace oculant::test
