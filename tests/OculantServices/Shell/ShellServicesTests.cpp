/*
 * Tests the shell services. LoginItem drives a LoginItemService through toggle and keeps the last
 * failure as a sentence. SystemLoginItemService writes and removes a desktop autostart entry.
 * CommandLineInstallation manages a link to the bundle's tool and refuses entries it did not make.
 * DockIconModes and DockPresence pick an activation policy from a mode and window facts,
 * DockRestorePlan orders returning windows, and PackageQuit schedules termination on an executor.
 * Folders come from a UserEnvironment value, so each test points at its own temporary home.
 */
#include "OculantControl/Protocol/InputError.h"
#include "OculantServices/Shell/CommandLineInstallation.h"
#include "OculantServices/Shell/DockPresence.h"
#include "OculantServices/Shell/LoginItem.h"
#include "OculantServices/Shell/PackageQuit.h"
#include "OculantServices/Shell/SupportLinks.h"
#include "support/FakeServices.h"
#include "support/ManualExecutor.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {

using ScriptedLoginItems = FakeLoginItems;

// A temporary HOME with its configuration folder, as the application's entry hands them down.
struct TemporaryHome {
    // Deleted when the fixture goes out of scope, together with every file a test wrote under it.
    TempDir home;
    // configHome is absolute here, so the entry goes under this temporary home.
    UserEnvironment user{.home = home.path().string(), .configHome = (home / ".config").string()};
};

} // namespace

TEST(LoginItem, ToggleFollowsTheServiceStatus) {
    using Status = LoginItemService::Status;
    struct Case {
        Status before;
        Status afterRegister;
        std::vector<std::string> calls;
    };
    // An enabled item is unregistered, and one needing approval only opens settings. An
    // unregistered or missing item is registered, and if approval is still required after that,
    // settings open too.
    const Case cases[] = {
        {Status::enabled, Status::enabled, {"unregister"}},
        {Status::requiresApproval, Status::enabled, {"settings"}},
        {Status::notRegistered, Status::enabled, {"register"}},
        {Status::notFound, Status::enabled, {"register"}},
        {Status::notRegistered, Status::requiresApproval, {"register", "settings"}},
    };
    for (const auto& testCase : cases) {
        auto service = std::make_unique<ScriptedLoginItems>();
        service->current = testCase.before;
        service->afterRegister = testCase.afterRegister;
        // The raw pointer lets the test read the fake's calls after ownership moves into item.
        auto* scripted = service.get();
        LoginItem item(std::move(service));
        item.toggle();
        EXPECT_EQ(scripted->calls, testCase.calls);
        EXPECT_FALSE(item.lastError());
    }
}

TEST(LoginItem, AFailedChangeKeepsItsSentenceUntilTheNextToggle) {
    auto service = std::make_unique<ScriptedLoginItems>();
    // Every change the fake is asked for fails with this reason.
    service->failure = "Permission denied.";
    auto* scripted = service.get();
    LoginItem item(std::move(service));
    item.toggle();
    // The service's reason follows a fixed prefix.
    EXPECT_EQ(item.lastError(), "Couldn\u2019t update launch at login: Permission denied.");
    scripted->failure.reset();
    // A succeeding toggle clears the kept sentence.
    item.toggle();
    EXPECT_FALSE(item.lastError());
    // The first toggle changed nothing, so the second one registered the item.
    EXPECT_EQ(scripted->current, LoginItemService::Status::enabled);
}

TEST(SystemLoginItemService, WritesAndRemovesTheAutostartEntryInTheUsersConfiguration) {
    TemporaryHome temporary;
    const auto entry = SystemLoginItemService::defaultEntryPath(temporary.user);
    // The entry lies in the autostart folder of the configuration home, under the application's
    // identifier.
    EXPECT_EQ(entry, temporary.home / ".config/autostart/com.tarnquill.oculant.desktop");

    const auto program = temporary.home / "Oculant.app/Contents/MacOS/OculantApp";
    // The program file must exist, because the service will not write a path that names no file.
    writeFile(program, "program");
    SystemLoginItemService service(entry, program);
    EXPECT_EQ(service.status(), LoginItemService::Status::notRegistered);
    service.registerItem();
    EXPECT_EQ(service.status(), LoginItemService::Status::enabled);
    // The entry's text is compared whole, with the program path quoted on the Exec line.
    EXPECT_EQ(readFile(entry), "[Desktop Entry]\nType=Application\nName=Oculant\n"
                               "Exec=\"" + program.string() + "\"\n"
                               "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
    // Only the owner may read or write the entry.
    EXPECT_EQ(modeOf(entry), 0600u);

    // Another program's entry under our name is not ours to call enabled.
    writeFile(entry, "[Desktop Entry]\nExec=something-else\n");
    EXPECT_EQ(service.status(), LoginItemService::Status::notRegistered);

    service.unregisterItem();
    EXPECT_FALSE(std::filesystem::exists(entry));
    // Removing an entry that is already gone does not throw.
    EXPECT_NO_THROW(service.unregisterItem());
}

// The program's path is the one its entry read at start. Replaced in place (an upgrade, a
// rebuild), the path names the new program and the entry starts it; a path that names no file any
// more (the program was removed, or a path the system gives a deleted program) is never written.
TEST(SystemLoginItemService, NeverWritesAPathThatNoLongerNamesTheProgram) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> afterStart;
        std::string programSuffix; // after the path read at start
        bool written;
    };
    const Case cases[] = {
        {"replaced in place",
         [](const std::filesystem::path& program) {
             std::filesystem::remove(program);
             writeFile(program, "new program");
         },
         "", true},
        {"removed", [](const std::filesystem::path& program) { std::filesystem::remove(program); }, "", false},
        {"named as deleted", [](const std::filesystem::path& program) { std::filesystem::remove(program); },
         " (deleted)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome temporary;
        const auto entry = SystemLoginItemService::defaultEntryPath(temporary.user);
        const auto program = temporary.home / "bin" / "OculantApp";
        writeFile(program, "program");
        // The path given at start carries the case's suffix after the real program path.
        const std::filesystem::path given = program.string() + c.programSuffix;
        LoginItem item(SystemLoginItemService::current(temporary.user, given));
        // The change to the file happens after the service was built, before the toggle.
        c.afterStart(program);

        item.toggle();
        // The entry is written only when the path read at start still names an existing file.
        EXPECT_EQ(std::filesystem::exists(entry), c.written);
        EXPECT_EQ(item.service().status(),
                  c.written ? LoginItemService::Status::enabled : LoginItemService::Status::notRegistered);
        if (c.written) {
            EXPECT_FALSE(item.lastError());
            EXPECT_NE(readFile(entry).find("\nExec=\"" + program.string() + "\"\n"), std::string::npos);
        } else {
            EXPECT_EQ(item.lastError(), "Couldn\u2019t update launch at login: Oculant's program is no longer at " +
                                            given.string() + ".");
        }
    }
}

TEST(SystemLoginItemService, TheProgramPathIsOneQuotedArgumentOfExec) {
    struct Case {
        std::string path;
        std::string exec;
    };
    // Inside the quotes '"', '`', '$' and '\' are escaped, and the string value escapes that
    // backslash once more; '%' is doubled so that the session reads no field code.
    const Case cases[] = {
        {"/home/a b/Oculant.app/OculantApp", "Exec=\"/home/a b/Oculant.app/OculantApp\""},
        {"/x/$(reboot)/`id`/\"q\"", "Exec=\"/x/\\\\$(reboot)/\\\\`id\\\\`/\\\\\"q\\\\\"\""},
        {"/x/back\\slash", "Exec=\"/x/back\\\\\\\\slash\""},
        {"/x/100%u", "Exec=\"/x/100%%u\""},
    };
    for (const auto& testCase : cases) {
        // entryText returns the whole entry for a program path.
        const std::string text = SystemLoginItemService::entryText(testCase.path);
        EXPECT_NE(text.find("\n" + testCase.exec + "\n"), std::string::npos) << text;
    }
    // A line break in the path would start a new key in the entry, so entryText throws instead of
    // writing it.
    EXPECT_THROW(SystemLoginItemService::entryText("/x/line\nExec=evil"), std::runtime_error);
    EXPECT_THROW(SystemLoginItemService::entryText("/x/return\rline"), std::runtime_error);
}

// The autostart entry lies in XDG_CONFIG_HOME when it is absolute, else in the home folder's
// .config; the tool's link in the home folder's .local/bin. The home folder is HOME when it is
// absolute, else the account's own; neither ever lies under the working directory.
TEST(ShellFolders, FollowTheEnvironmentHandedDown) {
    // The account's home comes from the password database and is the fallback whenever HOME is not
    // absolute.
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_TRUE(account && account->pw_dir && account->pw_dir[0] == '/');
    const std::filesystem::path accountHome = account->pw_dir;
    const struct {
        UserEnvironment user;
        std::filesystem::path entry;
        std::filesystem::path links;
    } cases[] = {
        {{.home = "/home/u", .configHome = "/config/u"}, "/config/u/autostart/com.tarnquill.oculant.desktop",
         "/home/u/.local/bin"},
        {{.home = "/home/u", .configHome = "relative"}, "/home/u/.config/autostart/com.tarnquill.oculant.desktop",
         "/home/u/.local/bin"},
        {{.home = "/home/u"}, "/home/u/.config/autostart/com.tarnquill.oculant.desktop", "/home/u/.local/bin"},
        // A HOME that is not absolute is not the home folder: the account's entry is.
        {{.home = "relative/home"}, accountHome / ".config/autostart/com.tarnquill.oculant.desktop",
         accountHome / ".local/bin"},
        {{}, accountHome / ".config/autostart/com.tarnquill.oculant.desktop", accountHome / ".local/bin"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemLoginItemService::defaultEntryPath(c.user), c.entry) << c.user.configHome.value_or("unset");
        // The tool's source is the bundle's Contents/MacOS/oculant, and the link folder derives
        // from the home folder alone.
        const auto installation = CommandLineInstallation::forApplication("/opt/Oculant.app", c.user);
        EXPECT_EQ(installation.directory, c.links);
        EXPECT_EQ(installation.source, "/opt/Oculant.app/Contents/MacOS/oculant");
    }
}

TEST(CommandLineInstallation, InstallsChecksAndRemovesItsOwnLinkOnly) {
    TemporaryHome temporary;
    const auto tool = temporary.home / "Oculant.app/Contents/MacOS/oculant";
    writeFile(tool, "#!/bin/sh\n");
    ::chmod(tool.c_str(), 0755);
    // The link is named after the tool and placed in the given directory.
    const CommandLineInstallation installation{tool, temporary.home / ".local/bin"};
    const std::string link = (temporary.home / ".local/bin/oculant").string();

    // Removing before installing reports that there is nothing to remove instead of throwing.
    EXPECT_EQ(installation.remove(), "The command line tool isn't installed at " + link + ".");
    EXPECT_EQ(installation.install(), "Installed the command line tool at " + link + ".");
    EXPECT_TRUE(installation.isInstalled());
    // A second install changes nothing and says so.
    EXPECT_EQ(installation.install(), "The command line tool is already installed.");
    EXPECT_EQ(installation.remove(), "Removed the command line tool from " + link + ".");
    // symlink_status looks at the link itself, so even a link whose target is gone would count as
    // still present.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST(CommandLineInstallation, RefusesForeignEntriesAndAMissingTool) {
    TemporaryHome temporary;
    const auto tool = temporary.home / "Oculant.app/Contents/MacOS/oculant";
    writeFile(tool, "#!/bin/sh\n");
    ::chmod(tool.c_str(), 0755);
    const CommandLineInstallation installation{tool, temporary.home / ".local/bin"};
    const auto link = temporary.home / ".local/bin/oculant";
    const std::string refusal = "A different command already exists at " + link.string() + ". It was left unchanged.";

    // Three entries install did not make: a regular file, a dangling link, and a link that reaches
    // the tool through a different path text.
    const std::function<void()> foreignEntries[] = {
        [&] { writeFile(link, "someone else's\n"); },
        [&] { std::filesystem::create_symlink(temporary.home / "missing", link); },
        // The same file through another spelling is still someone else's link.
        [&] { std::filesystem::create_symlink(temporary.home / "Oculant.app/Contents/../Contents/MacOS/oculant", link); },
    };
    for (const auto& place : foreignEntries) {
        std::filesystem::create_directories(link.parent_path());
        place();
        // Pointers to members put install and remove through the same refusal check.
        for (auto operation : {&CommandLineInstallation::install, &CommandLineInstallation::remove}) {
            try {
                (installation.*operation)();
                // Both operations must throw, so returning at all is a failure.
                ADD_FAILURE() << "accepted a foreign entry";
            } catch (const InputError& error) {
                EXPECT_EQ(error.text(), refusal);
            }
        }
        // The foreign entry survives both operations.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(link)));
        // Cleared so the next kind of entry starts from an empty slot.
        std::filesystem::remove(link);
    }

    // This tool path names no file.
    const CommandLineInstallation withoutTool{temporary.home / "Other.app/Contents/MacOS/oculant",
                                              temporary.home / ".local/bin"};
    try {
        withoutTool.install();
        ADD_FAILURE() << "installed a missing tool";
    } catch (const InputError& error) {
        EXPECT_EQ(error.text(), "The command line tool isn't available in this copy of Oculant.");
    }
}

TEST(SupportLinks, CreditsLinkBothDestinations) {
    std::string sentence;
    std::vector<std::string> linked;
    // Credits come as runs of text, some carrying a url, and together they make one sentence.
    for (const auto& run : SupportLinks::credits()) {
        sentence += run.text;
        if (run.url)
            linked.push_back(*run.url);
    }
    EXPECT_EQ(sentence, "Oculant is free and open source. If it saves you time, you can support it on GitHub "
                        "Sponsors or donate directly.");
    // The linked runs appear in the same order as the destinations in SupportLinks::all.
    EXPECT_EQ(linked, (std::vector<std::string>{SupportLinks::gitHubSponsors().url, SupportLinks::donate().url}));
    EXPECT_EQ(SupportLinks::all(), (std::vector<SupportLinks::Destination>{SupportLinks::gitHubSponsors(),
                                                                           SupportLinks::donate()}));
}

TEST(DockPresence, PolicyFollowsModeAndOrdinaryWindows) {
    // A visible window that can become main; the other facts each change this picture in one way.
    const DockWindowFacts settings{.isVisible = true, .canBecomeMain = true};
    const DockWindowFacts miniaturized{.isMiniaturized = true, .canBecomeMain = true};
    const DockWindowFacts closing{.isVisible = true, .canBecomeMain = true, .isClosing = true};
    const DockWindowFacts panel{.isVisible = true, .isPanel = true, .canBecomeMain = true};
    struct Case {
        std::string mode;
        std::vector<DockWindowFacts> windows;
        ActivationPolicy policy;
    };
    // In whileWindowOpen mode, regular needs a window that can become main and is visible or
    // miniaturized, is not closing and is not a panel. In always and never modes, the windows do
    // not matter.
    const Case cases[] = {
        {"whileWindowOpen", {settings}, ActivationPolicy::regular},
        {"whileWindowOpen", {miniaturized}, ActivationPolicy::regular},
        {"whileWindowOpen", {closing}, ActivationPolicy::accessory},
        {"whileWindowOpen", {panel}, ActivationPolicy::accessory},
        {"whileWindowOpen", {}, ActivationPolicy::accessory},
        {"sometimes", {settings}, ActivationPolicy::regular},
        {"always", {}, ActivationPolicy::regular},
        {"never", {settings}, ActivationPolicy::accessory},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(DockIconModes::policy(DockIconModes::fromSetting(testCase.mode), testCase.windows), testCase.policy)
            << testCase.mode;

    // Re-evaluating with an unchanged result applies nothing.
    std::vector<DockWindowFacts> windows;
    std::vector<ActivationPolicy> applied;
    // The template's window type is int here. The arguments are the mode, the window facts, the
    // policy in effect at start, and the function that applies a new policy; both callbacks ignore
    // their pointer.
    DockPresence<int> presence([] { return DockIconMode::whileWindowOpen; },
                               [&](const int*) { return windows; }, ActivationPolicy::accessory,
                               [&](ActivationPolicy policy, const int*) { applied.push_back(policy); });
    // With no windows the policy is accessory, the same as at start, so nothing is applied.
    presence.update();
    windows = {settings};
    presence.update();
    // The settings window is still there and the result is unchanged, so nothing more is applied.
    presence.update();
    windows = {};
    // With the window gone the policy drops back to accessory, which is applied.
    presence.update();
    EXPECT_EQ(applied, (std::vector<ActivationPolicy>{ActivationPolicy::regular, ActivationPolicy::accessory}));
}

TEST(DockRestorePlan, BringsSurvivorsBackAndRestoresOnlyAKeyThatCanTakeIt) {
    using Plan = DockRestorePlan<int>;
    // Each survivor's flag says whether it can be made key, as the cases below show.
    const std::vector<DockSurvivor<int>> survivors{{1, true}, {2, false}};
    // Both survivors return in order, and window 1, which can take key, is made key again.
    EXPECT_EQ(Plan::make(survivors, true, 1), (Plan{{1, 2}, true, 1}));
    // A non-activating panel that was key comes to the front but is not made key.
    EXPECT_EQ(Plan::make(survivors, true, 2), (Plan{{1, 2}, true, std::nullopt}));
    // With the second argument false, no key window is restored.
    EXPECT_EQ(Plan::make(survivors, false, 1), (Plan{{1, 2}, false, std::nullopt}));
    // When the only survivor cannot be key, the plan's flag is false even though true was asked
    // for.
    EXPECT_EQ(Plan::make({{2, false}}, true, 2), (Plan{{2}, false, std::nullopt}));
}

TEST(PackageQuit, AsksToQuitAfterOneSecond) {
    ManualClock clock;
    // Scheduled work runs only when the test advances the manual clock.
    ManualExecutor executor(clock);
    int terminations = 0;
    // The forced exit comes five real seconds later, on its own thread, after this test.
    auto forced = std::make_shared<std::atomic<int>>(0);
    PackageQuit quit;
    quit.forceExit = [forced] { ++*forced; };
    quit.run(executor, [&] { ++terminations; });
    // At 0.9 seconds, termination has not been asked for yet.
    executor.advance(0.9);
    EXPECT_EQ(terminations, 0);
    // Reaching 1.0 second asks for termination exactly once.
    executor.advance(0.1);
    EXPECT_EQ(terminations, 1);
    // The forced exit has not run within this test.
    EXPECT_EQ(forced->load(), 0);
}
