/*
 * Checks how OpenCodePluginInstallation puts Oculant's JavaScript adapter into a temporary home's
 * OpenCode plugins folder, reports its health as missing, installed or drifted, and takes it away
 * again. Each test builds a PluginFixture over AgentHookHome, so the plugin path, the chosen
 * executable and the backups beside the plugin all come from one place. The tests cover the
 * first-line marker that decides whether a file is Oculant's, backups made before anything is
 * replaced or removed, and symbolic links followed to their targets. They also cover refusals that
 * leave the disk as it was, and changes slipped in through setBeforeReplace while a write is under
 * way. The last test loads the written adapter under node to check what it sends to the tool.
 */
#include "AgentHookHome.h"

#include "OculantControl/Agents/AgentHookFiles.h"
#include "OculantControl/Agents/OpenCodePluginInstallation.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"
#include "support/Subprocess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;
using Health = AgentHookInstallation::Health;

namespace {

// Exact refusal texts for a file at the plugin path without the marker, raised by install and by
// remove respectively; the tests compare them word for word.
constexpr const char* differentPlugin = "A different plugin already uses this path. It wasn't changed.";
constexpr const char* notOurPlugin = "This file isn't Oculant's plugin. It wasn't removed.";

// Gives each test the OpenCode plugin path inside the fixture's own home, an installation for it
// that defaults to bundledTool, and the backups with the oculant-plugin prefix in the plugin's
// folder.
struct PluginFixture : AgentHookHome {
    std::filesystem::path file() { return agentHookFile(AgentHookTool::opencode, home.path()); }
    OpenCodePluginInstallation installation(const std::filesystem::path& executable = bundledTool) {
        return OpenCodePluginInstallation(file(), executable);
    }
    // Only the plugin's own folder is searched, so the link tests check a target's folder with a
    // separate call.
    std::vector<std::filesystem::path> backups() { return AgentHookHome::backups(file().parent_path(), "oculant-plugin"); }
};

// Returns the line numbered number, counting from 1, by reading that many lines and keeping the
// last; line(text, 3) on "a\nb\nc\n" gives "c".
std::string line(const std::string& text, int number) {
    std::istringstream lines(text);
    std::string result;
    for (int i = 0; i < number; ++i)
        std::getline(lines, result);
    return result;
}

} // namespace

TEST(OpenCodePluginInstallation, InstallWritesTheAdapterOnceAndRemoveKeepsABackup) {
    PluginFixture fixture;
    const auto installation = fixture.installation();
    // Before install nothing exists at the path, which reads as missing rather than drifted.
    EXPECT_EQ(installation.health(), Health::missing);

    // Install makes each missing folder on the way to the plugin private to the owner (0700) and
    // the file itself 0600.
    installation.install();
    for (const char* folder : {".config", ".config/opencode", ".config/opencode/plugins"})
        EXPECT_EQ(modeOf(fixture.home.path() / folder), 0700u) << folder;
    EXPECT_EQ(modeOf(fixture.file()), 0600u);
    const std::string adapter = readFile(fixture.file());
    EXPECT_EQ(adapter, installation.content());
    // The marker comes first, then the import, the executable literal and the exported plugin; the
    // default executable appears with each slash escaped as \/.
    EXPECT_EQ(line(adapter, 1), "// Oculant agent adapter v1");
    EXPECT_EQ(line(adapter, 2), "import { spawn } from \"node:child_process\";");
    EXPECT_EQ(line(adapter, 3), R"(const executable = "\/Applications\/Oculant.app\/Contents\/MacOS\/oculant";)");
    EXPECT_EQ(line(adapter, 4), "export const Oculant = async () => {");
    EXPECT_TRUE(adapter.ends_with("\n};\n"));
    // A fresh install has nothing to preserve, so no backup is made.
    EXPECT_TRUE(fixture.backups().empty());
    EXPECT_EQ(installation.health(), Health::installed);

    // Installing again over identical content must not touch the file: its stamp stays the same
    // and no backup appears.
    const auto stamp = fileStamp(fixture.file());
    installation.install();
    EXPECT_EQ(fileStamp(fixture.file()), stamp);
    EXPECT_TRUE(fixture.backups().empty());

    // Removal saves the adapter first: exactly one backup with the same bytes and the same 0600
    // mode, and the path is gone.
    installation.remove();
    EXPECT_FALSE(std::filesystem::exists(fixture.file()));
    const auto saved = fixture.backups();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(readFile(saved[0]), adapter);
    EXPECT_EQ(modeOf(saved[0]), 0600u);
    EXPECT_EQ(installation.health(), Health::missing);
    // A second remove finds nothing and makes no further backup.
    installation.remove();
    EXPECT_EQ(fixture.backups().size(), 1u);
}

TEST(OpenCodePluginInstallation, AnAdapterForAnotherLocationIsRepairedWithABackup) {
    PluginFixture fixture;
    // An adapter written for movedTool carries the marker but a different executable, so the
    // default installation sees it as drifted; its install overwrites it and keeps the old bytes
    // as one backup.
    fixture.installation(movedTool).install();
    const std::string old = readFile(fixture.file());
    const auto installation = fixture.installation();
    EXPECT_EQ(installation.health(), Health::drifted);

    installation.install();
    EXPECT_EQ(installation.health(), Health::installed);
    const auto saved = fixture.backups();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(readFile(saved[0]), old);
}

TEST(OpenCodePluginInstallation, AFileWithoutTheMarkerIsNeverChanged) {
    // Each text misses the marker rule in a different way: no marker, a blank line before it, a
    // byte-order mark before it, and the marker with no line break after it.
    const std::string foreign[] = {
        "export const Other = async () => ({});\n",
        "\n// Oculant agent adapter v1\n",
        "\xEF\xBB\xBF// Oculant agent adapter v1\n",
        "// Oculant agent adapter v1",
    };
    for (const auto& text : foreign) {
        SCOPED_TRACE(text);
        PluginFixture fixture;
        const auto installation = fixture.installation();
        writeFile(fixture.file(), text);
        // A file without the marker reads as drifted, yet install and remove both refuse it,
        // leaving its bytes as written and making no backup.
        EXPECT_EQ(installation.health(), Health::drifted);
        EXPECT_EQ(failure([&] { installation.install(); }), differentPlugin);
        EXPECT_EQ(failure([&] { installation.remove(); }), notOurPlugin);
        EXPECT_EQ(readFile(fixture.file()), text);
        EXPECT_TRUE(fixture.backups().empty());
    }
}

TEST(OpenCodePluginInstallation, ALinkedPluginIsWrittenAtItsTargetAndRemovedAsALink) {
    PluginFixture fixture;
    const auto target = fixture.home.path() / "dotfiles" / "oculant.js";
    // The target already holds a marked but older adapter, so it counts as Oculant's and may be
    // replaced.
    writeFile(target, "// Oculant agent adapter v1\n// an older adapter\n");
    std::filesystem::create_directories(fixture.file().parent_path());
    std::filesystem::create_symlink(target, fixture.file());
    const auto installation = fixture.installation();
    EXPECT_EQ(installation.health(), Health::drifted);

    // Install writes through the link: the link stays a link and the target gets the current
    // content at mode 0600, with the old adapter saved as one backup.
    installation.install();
    EXPECT_TRUE(std::filesystem::is_symlink(fixture.file()));
    EXPECT_EQ(readFile(target), installation.content());
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(fixture.backups().size(), 1u);

    // Remove takes away only the link, checked with symlink_status so a dangling link would still
    // count; the target keeps the adapter and a second backup is added.
    installation.remove();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(fixture.file())));
    EXPECT_EQ(readFile(target), installation.content());
    EXPECT_EQ(fixture.backups().size(), 2u);
}

// A link to a plugin that does not exist yet (a dotfiles checkout, say): the adapter is created
// as the file the link names, wherever the link points and through a chain of links; the links
// stay links, and no backup is made for a file that was not there.
TEST(OpenCodePluginInstallation, ALinkToAMissingPluginGetsTheAdapterAsItsTarget) {
    for (const char* shape : {"absolute", "relative", "chain"}) {
        SCOPED_TRACE(shape);
        PluginFixture fixture;
        const auto dotfiles = fixture.home.path() / "dotfiles";
        const auto target = dotfiles / "opencode" / "oculant.js";
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::create_directories(fixture.file().parent_path());
        const std::string name = shape;
        if (name == "absolute") {
            std::filesystem::create_symlink(target, fixture.file());
        } else if (name == "relative") {
            // Relative to the plugins folder, three steps up reach the home, where dotfiles sits.
            std::filesystem::create_symlink("../../../dotfiles/opencode/oculant.js", fixture.file());
        } else {
            // For the chain, dotfiles/current points relatively at the target and the plugin path
            // points at current.
            std::filesystem::create_symlink("opencode/oculant.js", dotfiles / "current");
            std::filesystem::create_symlink(dotfiles / "current", fixture.file());
        }
        const auto installation = fixture.installation();
        // A link whose target does not exist yet reads as missing, and remove leaves the link in
        // place.
        EXPECT_EQ(installation.health(), Health::missing);
        installation.remove(); // no file: nothing to do, the link stays
        EXPECT_TRUE(std::filesystem::is_symlink(fixture.file()));

        installation.install();
        EXPECT_TRUE(std::filesystem::is_symlink(fixture.file()));
        ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target)));
        EXPECT_EQ(readFile(target), installation.content());
        EXPECT_EQ(modeOf(target), 0600u);
        EXPECT_EQ(installation.health(), Health::installed);
        EXPECT_TRUE(fixture.backups().empty());
        // No backup appears in the target's folder either, because there was nothing to keep.
        EXPECT_TRUE(AgentHookHome::backups(target.parent_path(), "oculant-plugin").empty());

        installation.remove();
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(fixture.file())));
        EXPECT_EQ(readFile(target), installation.content());
        // After removal the link is gone, the adapter stays at its target, and one backup holds
        // it.
        EXPECT_EQ(fixture.backups().size(), 1u);
    }
}

// Only the plugins folder itself is ever created: a link into a folder that does not exist, or a
// chain of links without end, is refused and nothing is made anywhere.
TEST(OpenCodePluginInstallation, ALinkIntoAMissingFolderOrALoopIsRefused) {
    {
        PluginFixture fixture;
        const auto missing = fixture.home.path() / "nowhere" / "deeper";
        std::filesystem::create_directories(fixture.file().parent_path());
        // The link names a file two folders down under a folder that does not exist.
        std::filesystem::create_symlink(missing / "oculant.js", fixture.file());
        const auto installation = fixture.installation();
        EXPECT_EQ(installation.health(), Health::missing);
        EXPECT_EQ(failure([&] { installation.install(); }), "<file>");
        // Refusing leaves no nowhere folder, an unchanged link, no backup and no temporary file in
        // the plugins folder.
        EXPECT_FALSE(std::filesystem::exists(fixture.home.path() / "nowhere"));
        EXPECT_TRUE(std::filesystem::is_symlink(fixture.file()));
        EXPECT_TRUE(fixture.backups().empty());
        EXPECT_FALSE(AgentHookHome::holdsTemporaryFiles(fixture.file().parent_path()));
    }
    PluginFixture fixture;
    const auto folder = fixture.file().parent_path();
    std::filesystem::create_directories(folder);
    // The plugin path and other.js point at each other, so following either never ends.
    std::filesystem::create_symlink(folder / "other.js", fixture.file());
    std::filesystem::create_symlink(fixture.file(), folder / "other.js");
    const auto installation = fixture.installation();
    // All three calls fail on the loop, health included, and both links survive.
    EXPECT_EQ(failure([&] { installation.health(); }), "<file>");
    EXPECT_EQ(failure([&] { installation.install(); }), "<file>");
    EXPECT_EQ(failure([&] { installation.remove(); }), "<file>");
    EXPECT_TRUE(std::filesystem::is_symlink(fixture.file()));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "other.js"));
    EXPECT_TRUE(fixture.backups().empty());
    EXPECT_FALSE(AgentHookHome::holdsTemporaryFiles(folder));
}

// What appears at the link's target while the adapter is being written, a file or a link to
// somewhere else, is left as it is: the adapter is not written through it.
TEST(OpenCodePluginInstallation, WhatAppearsAtAMissingTargetMeanwhileIsLeftAlone) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "file");
        PluginFixture fixture;
        const auto target = fixture.home.path() / "dotfiles" / "oculant.js";
        const auto elsewhere = fixture.home.path() / "elsewhere.txt";
        writeFile(elsewhere, "someone else's\n");
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::create_directories(fixture.file().parent_path());
        std::filesystem::create_symlink(target, fixture.file());
        auto installation = fixture.installation();
        // The hook runs before the replacement step and puts either a plain file or a link to
        // elsewhere at the target that was missing.
        installation.setBeforeReplace([&] {
            if (link)
                std::filesystem::create_symlink(elsewhere, target);
            else
                writeFile(target, "// another plugin\n");
        });
        // A link there cannot even be read as the plugin file.
        EXPECT_EQ(failure([&] { installation.install(); }),
                  link ? "<file>" : "OpenCode settings changed while Oculant was editing them. Try again.");
        // Neither case writes into elsewhere, the intruding file or link stays as it appeared, and
        // no temporary file is left in the target's folder.
        EXPECT_EQ(readFile(elsewhere), "someone else's\n");
        EXPECT_EQ(std::filesystem::is_symlink(target), link);
        // Reading the target through the link yields elsewhere's bytes.
        EXPECT_EQ(readFile(target), link ? "someone else's\n" : "// another plugin\n");
        EXPECT_FALSE(AgentHookHome::holdsTemporaryFiles(target.parent_path()));
    }
}

TEST(OpenCodePluginInstallation, TheExecutableBecomesAJavaScriptLiteral) {
    PluginFixture fixture;
    // The path mixes characters that need escaping in a JavaScript string: slash, double quote,
    // backslash, U+2028, U+2029 and a newline, while the single quote stays as it is.
    const auto installation = fixture.installation("/Apps/\"Oc'u\\lant\"\xE2\x80\xA8\xE2\x80\xA9\n.app/oculant");
    EXPECT_EQ(line(installation.content(), 3),
              R"(const executable = "\/Apps\/\"Oc'u\\lant\"\u2028\u2029\n.app\/oculant";)");
    // A bare executable name is refused before anything is written, so the plugin path is still
    // absent.
    EXPECT_EQ(failure([&] { fixture.installation("oculant").install(); }),
              "The command line tool isn't available in this copy of Oculant.");
    EXPECT_FALSE(std::filesystem::exists(fixture.file()));
}

TEST(OpenCodePluginInstallation, AChangeMadeWhileEditingIsNeverOverwritten) {
    for (const bool removing : {false, true}) {
        SCOPED_TRACE(removing ? "remove" : "install");
        PluginFixture fixture;
        // Start from an outdated adapter so that install has a replacement to make and remove has
        // a file to take away.
        fixture.installation(movedTool).install();
        auto installation = fixture.installation();
        const std::string edited = "// Oculant agent adapter v1\n// edited by hand\n";
        // The hand edit lands before the replacement; whether installing or removing, the call
        // refuses, the edit survives and no temporary file is left.
        installation.setBeforeReplace([&] { writeFile(fixture.file(), edited); });
        EXPECT_EQ(failure([&] { removing ? installation.remove() : installation.install(); }),
                  "OpenCode settings changed while Oculant was editing them. Try again.");
        EXPECT_EQ(readFile(fixture.file()), edited);
        EXPECT_FALSE(AgentHookHome::holdsTemporaryFiles(fixture.file().parent_path()));
    }
}

// The adapter as OpenCode would load it, with a stand-in tool that logs each invocation's
// arguments and input and takes a moment, so that overlapping invocations would interleave.
TEST(OpenCodePluginInstallation, TheAdapterSendsEachSessionsEventsInOrderUnderNode) {
    // The test runs only where node can be found; otherwise it is skipped, not failed.
    const auto node = findProgram("node");
    if (!node)
        GTEST_SKIP() << "node is not installed (Debian package nodejs), so the adapter is not run";
    PluginFixture fixture;
    const auto log = fixture.home.path() / "calls.log";
    // A folder name that needs escaping in a JavaScript literal.
    const auto tool = fixture.home.path() / "it's \"the\" \\ tool\xE2\x80\xA8" / "oculant";
    writeFile(tool, "#!/bin/sh\n"
                    "log='" + log.string() + "'\n"
                    "printf 'start %s\\n' \"$*\" >> \"$log\"\n"
                    "cat >> \"$log\"\n"
                    "printf '\\n' >> \"$log\"\n"
                    "sleep 0.1\n"
                    "printf 'end\\n' >> \"$log\"\n");
    // owner_all makes the script executable by its owner.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    const auto installation = fixture.installation(tool);
    installation.install();

    const auto run = fixture.home.path() / "run";
    // The adapter is copied as an .mjs module so the driver can import it by a relative path.
    writeFile(run / "adapter.mjs", readFile(fixture.file()));
    writeFile(run / "driver.mjs", R"js(
import { Oculant } from "./adapter.mjs";
const hooks = await Oculant({}, {});
const status = (properties, type) => ({ event: { type: "session.status", properties: { ...properties, status: { type } } } });
// Busy twice, two tool calls and idle, all at once: one lease, renewed twice, then ended.
await Promise.all([
  hooks.event(status({ sessionID: "ses_1" }, "busy")),
  hooks.event(status({ sessionID: "ses_1" }, "busy")),
  hooks["tool.execute.before"]({ sessionID: "ses_1", tool: "bash", callID: "c1" }, {}),
  hooks["tool.execute.before"]({ sessionID: "ses_1", tool: "read", callID: "c2" }, {}),
  hooks.event(status({ sessionID: "ses_1" }, "idle")),
]);
// Nothing for these: a session that never became busy, ids the run rule refuses, an inactive idle.
await hooks["tool.execute.before"]({ sessionID: "ses_never" }, {});
await hooks.event(status({ sessionID: "a".repeat(65) }, "busy"));
await hooks.event(status({ sessionID: "ses.1" }, "busy"));
await hooks.event(status({ sessionID: "ses_1" }, "idle"));
await hooks.event({ event: { type: "session.idle", properties: { sessionID: "ses_1" } } });
// A session named by its info, still busy when the plugin goes.
await hooks.event(status({ info: { id: "ses_2" } }, "busy"));
await hooks.dispose();
process.stdout.write(String(process.pid));
)js");
    // The driver prints node's process id, which the adapter is expected to pass to the tool as
    // --pid.
    const auto result = runProcess(*node, {(run / "driver.mjs").string()}, environmentWith({}), 60);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;

    const std::string pid = result.standardOutput;
    std::string expected;
    // Expected order: ses_1 starts once however often busy repeats, has two tool calls, then stops
    // on idle; the refused events add nothing; ses_2 starts when busy and stops only when the
    // plugin is disposed.
    const std::pair<std::string, std::string> calls[] = {{"ses_1", "UserPromptSubmit"}, {"ses_1", "PreToolUse"},
                                                         {"ses_1", "PreToolUse"},       {"ses_1", "Stop"},
                                                         {"ses_2", "UserPromptSubmit"}, {"ses_2", "Stop"}};
    // Each call must appear as a complete start, input, end block before the next begins, with the
    // JSON naming its session and event.
    for (const auto& [session, event] : calls)
        expected += "start agent opencode-hook --pid " + pid + "\n{\"session_id\":\"" + session +
                    "\",\"hook_event_name\":\"" + event + "\"}\nend\n";
    EXPECT_EQ(readFile(log), expected);
}
