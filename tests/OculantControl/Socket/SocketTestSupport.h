#pragma once

#include "OculantControl/Socket/SocketEndpoint.h"
#include "support/TempDir.h"

#include <filesystem>
#include <string>

namespace oculant::test {

// A fresh state directory and its endpoint; the socket directory in /tmp is removed afterwards
// whatever the test left there.
struct SocketFixtureState {
    TempDir state;
    SocketEndpoint endpoint{state.path() / "state"};

    ~SocketFixtureState() {
        std::error_code ignored;
        std::filesystem::permissions(endpoint.directory(), std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(endpoint.directory(), ignored);
    }
};

// Connects to a socket path; -1 on failure.
int connectTo(const std::filesystem::path& path);
// Sends raw bytes, then reads until the server closes; returns everything that came back.
std::string exchange(const std::filesystem::path& path, const std::string& bytes);

} // namespace oculant::test
