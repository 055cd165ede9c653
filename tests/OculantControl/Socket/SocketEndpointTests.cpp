/*
 * Tests where the control socket lives: a state directory is standardized and hashed into a
 * fixed-length folder name that holds control.sock, the state directory itself comes from an
 * environment lookup, and the folder is picked between a shared temporary path and the user's
 * runtime folder by what stands on disk. Each test builds SocketEndpoint values directly or
 * through current(). A map-backed lookup stands in for the process environment, so no real
 * variable is read or changed. The roots test points the temporary and runtime parents into a
 * scratch folder, so the choice is exercised without touching the system's own folders.
 */
#include "OculantControl/Socket/SocketEndpoint.h"

#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>

using namespace oculant;

namespace {

// Builds a lookup from a fixed map: an unset name yields null, as getenv does, and a name set to
// "" yields an empty string, which the state-directory cases treat differently from an unset one.
EnvironmentLookup environment(std::map<std::string, std::string> values) {
    // The map sits behind a shared_ptr, so every copy of the returned lambda keeps it alive and
    // the c_str pointers it hands out stay valid while any copy exists.
    auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(values));
    return [shared](const char* name) -> const char* {
        const auto it = shared->find(name);
        return it == shared->end() ? nullptr : it->second.c_str();
    };
}

} // namespace

// The folder name joins a fixed prefix, the uid and the first 16 hex digits of the digest of the
// standardized path; directory() without an argument must match the name built with getuid().
TEST(SocketEndpoint, DirectoryIsUserAndDigestOfTheStandardizedPath) {
    const SocketEndpoint endpoint(std::filesystem::path("/tmp/a"));
    // SHA-256("/tmp/a") begins d9b741ea3d4d24a6.
    EXPECT_EQ(endpoint.directory(501).string(), "/tmp/com.tarnquill.oculant-501-d9b741ea3d4d24a6");
    EXPECT_EQ(endpoint.directory().string(),
              "/tmp/com.tarnquill.oculant-" + std::to_string(getuid()) + "-d9b741ea3d4d24a6");
    EXPECT_EQ(endpoint.path(), endpoint.directory() / "control.sock");
    // Distinct uids give distinct folders, so two users with the same state path never meet at one
    // socket.
    EXPECT_NE(endpoint.directory(501), endpoint.directory(502));

    // Spellings of one folder meet at one socket; the socket path's length does not depend on
    // the state directory's.
    for (const char* spelling : {"/tmp/a/", "/tmp/a/./b/..", "/tmp/x/../a", "//tmp//a"})
        EXPECT_EQ(SocketEndpoint(std::filesystem::path(spelling)).directory(501), endpoint.directory(501))
            << spelling;
    // A 300-character name still gives a socket path as long as the one for /tmp/a, since only the
    // digest enters it; this matters because a Unix socket address holds only a short path.
    const SocketEndpoint deep(std::filesystem::path("/tmp/" + std::string(300, 'x')));
    EXPECT_EQ(deep.path().string().size(), endpoint.path().string().size());
    EXPECT_EQ(SocketEndpoint(std::filesystem::path("/")).directory(501).string().size(),
              endpoint.directory(501).string().size());
}

// Fixed digests of paths check the hashing itself, independent of how paths are standardized.
TEST(SocketEndpoint, DigestKnownAnswers) {
    struct Case {
        std::string path;
        // Sixteen hex digits print those 8 bytes.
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
    // The process's own memory map lists every mapped library; any line naming libssl or libcrypto
    // means a TLS library was loaded. The assertion stops the test where that file cannot be read.
    std::ifstream maps("/proc/self/maps");
    ASSERT_TRUE(maps);
    std::string line;
    while (std::getline(maps, line))
        for (const char* library : {"libssl", "libcrypto"})
            EXPECT_EQ(line.find(library), std::string::npos) << line;
}

// Rows check the order of sources: the state-directory variable beats HOME and XDG_DATA_HOME, an
// empty variable means the working directory, a relative one is resolved against it, and trailing
// slashes and dot segments are standardized away.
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
    // Every result must be absolute, including those resolved against the working directory.
    for (const auto& c : cases) {
        const auto directory = currentStateDirectory(environment(c.variables));
        EXPECT_EQ(directory, c.expected);
        EXPECT_TRUE(directory.is_absolute());
    }
    // Without HOME the user's home comes from the password database.
    EXPECT_EQ(currentStateDirectory(environment({})).filename(), "Oculant");
}

// The variable ends in "/./", so equal results show that current() standardizes before it hashes.
TEST(SocketEndpoint, CurrentFollowsTheVariable) {
    test::TempDir state;
    const auto endpoint = SocketEndpoint::current(environment({{"OCULANT_STATE_DIR", state.path().string() + "/./"}}));
    EXPECT_EQ(endpoint.stateDirectory, state.path());
    EXPECT_EQ(endpoint.directory(), SocketEndpoint(state.path()).directory());
    // Current creates nothing.
    EXPECT_FALSE(std::filesystem::exists(endpoint.directory()));
}

// Which socket directory the server and every client pick, by what is at the shared path and in
// the user's runtime folder.
TEST(SocketEndpoint, TheSharedPathUnlessItIsNotPrivateAndTheRuntimeFolderIs) {
    // Shared entries: none, a 0700 folder, a 0755 folder, a folder owned by another uid, or a link
    // to a private folder. Runtime: none, 0700, 0777, another owner's, or 0700 already holding the
    // endpoint's own directory.
    enum class Shared { absent, privateFolder, openFolder, otherUsers, link };
    enum class Runtime { absent, closed, open, otherUsers, withPrivateDirectory };
    enum class Pick { shared, runtime };
    struct Case {
        Shared shared;
        Runtime runtime;
        Pick pick;
    };
    // In the table the runtime directory wins only when the runtime folder is private and the
    // user's, and either the shared entry is open, a link or another user's, or the runtime
    // directory already exists while the shared path holds no private folder of the user's.
    const Case cases[] = {
        {Shared::absent, Runtime::absent, Pick::shared},
        {Shared::absent, Runtime::closed, Pick::shared},
        {Shared::privateFolder, Runtime::closed, Pick::shared},
        {Shared::privateFolder, Runtime::withPrivateDirectory, Pick::shared},
        {Shared::openFolder, Runtime::closed, Pick::runtime},
        {Shared::openFolder, Runtime::absent, Pick::shared},
        {Shared::openFolder, Runtime::open, Pick::shared},
        {Shared::link, Runtime::closed, Pick::runtime},
        {Shared::otherUsers, Runtime::closed, Pick::runtime},
        {Shared::otherUsers, Runtime::absent, Pick::shared},
        {Shared::otherUsers, Runtime::otherUsers, Pick::shared},
        // Once the server made its directory in the runtime folder, the clients keep finding it
        // there, also after the entry at the shared path went away.
        {Shared::otherUsers, Runtime::withPrivateDirectory, Pick::runtime},
        {Shared::absent, Runtime::withPrivateDirectory, Pick::runtime},
    };
    const bool root = ::geteuid() == 0;
    const uid_t uid = ::getuid();
    for (const auto& c : cases) {
        if (!root && (c.shared == Shared::otherUsers || c.runtime == Runtime::otherUsers))
            continue; // only root can make another user's folder
        // The row's index, taken from its address, names a failing case.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        test::TempDir roots;
        // SocketRoots moves both parents into the scratch folder, so sharedDirectory and
        // runtimeFolder resolve there.
        const SocketEndpoint endpoint(std::filesystem::path("/tmp/a"),
                                      SocketRoots{.temporary = roots / "tmp", .runtime = roots / "run"});
        std::filesystem::create_directories(roots / "tmp");
        std::filesystem::create_directories(roots / "run");
        const auto shared = endpoint.sharedDirectory(uid);
        const auto folder = endpoint.runtimeFolder(uid);
        switch (c.shared) {
        case Shared::absent:
            break;
        case Shared::privateFolder:
        case Shared::openFolder:
        case Shared::otherUsers:
            ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
            // mkdir's mode is narrowed by the umask, so chmod sets the exact bits each case needs.
            ASSERT_EQ(::chmod(shared.c_str(), c.shared == Shared::openFolder ? 0755 : 0700), 0);
            if (c.shared == Shared::otherUsers) {
                ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
            }
            break;
        case Shared::link:
            std::filesystem::create_directories(roots / "elsewhere");
            ::chmod((roots / "elsewhere").c_str(), 0700);
            // The link's target is private, so only its being a link can push the pick to the
            // runtime folder.
            std::filesystem::create_directory_symlink(roots / "elsewhere", shared);
            break;
        }
        if (c.runtime != Runtime::absent) {
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(folder.c_str(), c.runtime == Runtime::open ? 0777 : 0700), 0);
            if (c.runtime == Runtime::otherUsers) {
                ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
            }
            if (c.runtime == Runtime::withPrivateDirectory) {
                ASSERT_EQ(::mkdir(endpoint.runtimeDirectory(uid).c_str(), 0700), 0);
            }
        }
        // directory() with no uid decides by inspecting the entries made above.
        EXPECT_EQ(endpoint.directory(), c.pick == Pick::shared ? shared : endpoint.runtimeDirectory(uid));
        // Nothing is made by looking.
        if (c.runtime == Runtime::absent) {
            EXPECT_FALSE(std::filesystem::exists(folder));
        }
    }
}

// Without SocketRoots the parents are /tmp and /run/user/<uid>; the runtime name carries no uid
// because that folder already belongs to one user.
TEST(SocketEndpoint, RuntimeDirectoryIsTheUsersRuntimeFolderAndTheDigest) {
    const SocketEndpoint endpoint(std::filesystem::path("/tmp/a"));
    EXPECT_EQ(endpoint.runtimeFolder(501).string(), "/run/user/501");
    EXPECT_EQ(endpoint.runtimeDirectory(501).string(), "/run/user/501/com.tarnquill.oculant-d9b741ea3d4d24a6");
    EXPECT_EQ(endpoint.sharedDirectory(501).string(), "/tmp/com.tarnquill.oculant-501-d9b741ea3d4d24a6");
}
