// The control socket's folder when another user took its name in /tmp first: the application
// and `oculant` meet in the user's runtime folder instead.

#include "e2e/Scratch.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// A folder this test makes when it is missing and removes again, once empty, only then.
class MadeForTheTest {
  public:
    explicit MadeForTheTest(std::filesystem::path path) : m_path(std::move(path)) {
        m_made = ::mkdir(m_path.c_str(), 0700) == 0;
    }
    ~MadeForTheTest() {
        if (m_made)
            ::rmdir(m_path.c_str());
    }
    MadeForTheTest(const MadeForTheTest&) = delete;
    MadeForTheTest& operator=(const MadeForTheTest&) = delete;

  private:
    std::filesystem::path m_path;
    bool m_made = false;
};

} // namespace

TEST(ControlFolder, AnotherUsersFolderAtTheSharedPathKeepsNoOneOut) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder of another user";
    Scratch s;
    const uid_t uid = ::getuid();
    if (!std::filesystem::is_directory(s.endpoint.roots.runtime))
        GTEST_SKIP() << "this machine has no " << s.endpoint.roots.runtime;
    ASSERT_EQ(runProcess(simulatorProgram(), {"init", s.sim.path().string()}, s.environment).exitStatus, 0);

    // The user's runtime folder, as a login session makes it.
    const MadeForTheTest runtimeFolder(s.endpoint.runtimeFolder(uid));
    struct stat folder {};
    ASSERT_EQ(::lstat(s.endpoint.runtimeFolder(uid).c_str(), &folder), 0);
    ASSERT_TRUE(S_ISDIR(folder.st_mode) && folder.st_uid == uid && (folder.st_mode & 022) == 0);

    // Another user made the shared socket directory first, private to them.
    const auto shared = s.endpoint.sharedDirectory(uid);
    const MadeForTheTest sharedFolder(shared); // removed at the end, as it stays empty
    ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);

    // The tool starts the application, which serves in the runtime folder, and reaches it.
    const auto oculant = bundleProgram("oculant");
    const auto on = runProcess(oculant, {"on", "--for", "1h", "--label", "First"}, s.environment, 30);
    EXPECT_EQ(on.exitStatus, 0) << on.standardError;
    EXPECT_EQ(on.standardError, "");
    const auto status = runProcess(oculant, {"status"}, s.environment, 30);
    EXPECT_EQ(status.exitStatus, 0) << status.standardError;
    EXPECT_NE(status.standardOutput.find("First"), std::string::npos) << status.standardOutput;
    const auto runtime = s.endpoint.runtimeDirectory(uid);
    struct stat socket {};
    EXPECT_EQ(::lstat(SocketEndpoint::path(runtime).c_str(), &socket), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));

    // The other user's folder is left as it was.
    struct stat taken {};
    ASSERT_EQ(::lstat(shared.c_str(), &taken), 0);
    EXPECT_EQ(taken.st_uid, 65534u);
    EXPECT_TRUE(std::filesystem::is_empty(shared));

    // The application quits and takes its socket directory with it.
    const auto answer = s.status();
    ASSERT_TRUE(answer && answer->appPID);
    ASSERT_EQ(::kill(*answer->appPID, SIGTERM), 0);
    EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(runtime); }, 10));
}
