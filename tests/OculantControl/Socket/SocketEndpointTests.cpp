#include "OculantControl/Socket/SocketEndpoint.h"

#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>

using namespace oculant;

namespace {

EnvironmentLookup environment(std::map<std::string, std::string> values) {
    auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(values));
    return [shared](const char* name) -> const char* {
        const auto it = shared->find(name);
        return it == shared->end() ? nullptr : it->second.c_str();
    };
}

} // namespace

TEST(SocketEndpoint, DirectoryIsUserAndDigestOfTheStandardizedPath) {
    const SocketEndpoint endpoint(std::filesystem::path("/tmp/a"));
    // SHA-256("/tmp/a") begins d9b741ea3d4d24a6.
    EXPECT_EQ(endpoint.directory(501).string(), "/tmp/com.tarnquill.oculant-501-d9b741ea3d4d24a6");
    EXPECT_EQ(endpoint.directory().string(),
              "/tmp/com.tarnquill.oculant-" + std::to_string(getuid()) + "-d9b741ea3d4d24a6");
    EXPECT_EQ(endpoint.path(), endpoint.directory() / "control.sock");
    EXPECT_NE(endpoint.directory(501), endpoint.directory(502));

    // Spellings of one folder meet at one socket; the socket path's length does not depend on
    // the state directory's.
    for (const char* spelling : {"/tmp/a/", "/tmp/a/./b/..", "/tmp/x/../a", "//tmp//a"})
        EXPECT_EQ(SocketEndpoint(std::filesystem::path(spelling)).directory(501), endpoint.directory(501))
            << spelling;
    const SocketEndpoint deep(std::filesystem::path("/tmp/" + std::string(300, 'x')));
    EXPECT_EQ(deep.path().string().size(), endpoint.path().string().size());
    EXPECT_EQ(SocketEndpoint(std::filesystem::path("/")).directory(501).string().size(),
              endpoint.directory(501).string().size());
}

TEST(SocketEndpoint, DigestKnownAnswers) {
    struct Case {
        std::string path;
        const char* digest; // the first 8 bytes of SHA-256(path)
    };
    const Case cases[] = {
        {"/", "8a5edab282632443"},
        {"/tmp/a", "d9b741ea3d4d24a6"},
        {"/home/u/.local/share/Oculant", "b053a297be851f5f"},
        // Longer than one 64-byte block.
        {"/tmp/" + std::string(100, 'x'), "149e579fb53e10fe"},
    };
    // Twice over, so an answer kept from an earlier path never stands in for another's.
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases)
            EXPECT_EQ(SocketEndpoint(std::filesystem::path(c.path)).directory(501).string(),
                      std::string("/tmp/com.tarnquill.oculant-501-") + c.digest)
                << c.path;
}

// The digest needs no TLS library: loading one dominates a short-lived tool's start.
TEST(SocketEndpoint, NoTlsLibraryIsLoaded) {
    std::ifstream maps("/proc/self/maps");
    ASSERT_TRUE(maps);
    std::string line;
    while (std::getline(maps, line))
        for (const char* library : {"libssl", "libcrypto"})
            EXPECT_EQ(line.find(library), std::string::npos) << line;
}

TEST(SocketEndpoint, StateDirectoryFromEnvironmentOrTheUsersDataFolder) {
    const auto cwd = std::filesystem::current_path();
    struct Case {
        std::map<std::string, std::string> variables;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {{{"OCULANT_STATE_DIR", "/tmp/a/"}, {"HOME", "/home/u"}}, "/tmp/a"},
        {{{"OCULANT_STATE_DIR", "/tmp/a/./b/.."}}, "/tmp/a"},
        {{{"OCULANT_STATE_DIR", ""}}, cwd},
        {{{"OCULANT_STATE_DIR", "rel/dir/"}}, cwd / "rel" / "dir"},
        {{{"HOME", "/home/u"}}, "/home/u/.local/share/Oculant"},
        {{{"HOME", "/home/u/"}}, "/home/u/.local/share/Oculant"},
        // The user's data folder is XDG_DATA_HOME when it is set to an absolute path.
        {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data/u/"}}, "/data/u/Oculant"},
        {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "relative/data"}}, "/home/u/.local/share/Oculant"},
        {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}}, "/home/u/.local/share/Oculant"},
        {{{"OCULANT_STATE_DIR", "/tmp/a"}, {"XDG_DATA_HOME", "/data/u"}}, "/tmp/a"},
    };
    for (const auto& c : cases) {
        const auto directory = currentStateDirectory(environment(c.variables));
        EXPECT_EQ(directory, c.expected);
        EXPECT_TRUE(directory.is_absolute());
    }
    // Without HOME the user's home comes from the password database.
    EXPECT_EQ(currentStateDirectory(environment({})).filename(), "Oculant");
}

TEST(SocketEndpoint, CurrentFollowsTheVariable) {
    test::TempDir state;
    const auto endpoint = SocketEndpoint::current(environment({{"OCULANT_STATE_DIR", state.path().string() + "/./"}}));
    EXPECT_EQ(endpoint.stateDirectory, state.path());
    EXPECT_EQ(endpoint.directory(), SocketEndpoint(state.path()).directory());
    // Current creates nothing.
    EXPECT_FALSE(std::filesystem::exists(endpoint.directory()));
}
