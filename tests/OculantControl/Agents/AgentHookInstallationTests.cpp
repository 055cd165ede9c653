/*
 * Checks AgentHookInstallation against a temporary HOME: how health reports missing, installed or
 * drifted, and how install and remove edit the tool's settings JSON while keeping the user's own
 * settings and hooks. It also covers the backups and file modes they leave and the files and paths
 * they refuse. HookFixture builds each installation from agentHookFile and gives the exact hook
 * command expected in the file. Written text is compared through value, which ignores key order,
 * while keysSorted separately checks the order install writes.
 */
#include "AgentHookHome.h"

#include "OculantControl/Agents/AgentHookFiles.h"
#include "OculantControl/Agents/AgentHookInput.h"
#include "OculantControl/Agents/AgentHookInstallation.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "support/Subprocess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;
using Health = AgentHookInstallation::Health;

namespace {

// Order-blind comparison of JSON texts.
nlohmann::json value(const std::string& text) {
    // nlohmann::json keeps object members in a sorted map, so two texts with the same members in
    // another order compare equal.
    return nlohmann::json::parse(text);
}

// Walks every object and array and returns false at the first object whose keys are out of string
// order; {"b": 1, "a": 2} fails because "a" < "b". It needs ordered_json, which keeps keys in file
// order.
bool keysSorted(const nlohmann::ordered_json& node) {
    if (node.is_object()) {
        std::string last;
        bool first = true;
        for (const auto& [key, member] : node.items()) {
            if (!first && key < last)
                return false;
            first = false;
            last = key;
            if (!keysSorted(member))
                return false;
        }
    }
    // Arrays have no keys of their own, but the objects inside them are checked too.
    if (node.is_array())
        for (const auto& item : node)
            if (!keysSorted(item))
                return false;
    return true;
}

struct HookFixture : AgentHookHome {
    AgentHookInstallation installation(AgentHookTool tool, const std::filesystem::path& executable = bundledTool) {
        // The file is where agentHookFile puts it under the temporary home; settingsURL can still
        // differ when that path is a link.
        return AgentHookInstallation(file(tool), executable, tool);
    }
    std::filesystem::path file(AgentHookTool tool) { return agentHookFile(tool, home.path()); }
    std::string command(AgentHookTool tool, const std::filesystem::path& executable = bundledTool) {
        // For bundledTool and claude this gives exec
        // '/Applications/Oculant.app/Contents/MacOS/oculant' agent claude-hook --pid "$PPID". The
        // plain single quotes match only paths without a single quote; the quoting test covers
        // those.
        return "exec '" + executable.string() + "' agent " + commandName(tool) + " --pid \"$PPID\"";
    }
};

} // namespace

TEST(AgentHookInstallation, FreshInstallRegistersEveryEventOnceAndRemoveLeavesAnEmptyObject) {
    // Codex registers Interrupt and SessionEnd with a 3-second timeout and its other events with
    // 10, while every Claude Code event uses 10.
    const struct {
        AgentHookTool tool;
        const char* folder;
        std::map<std::string, int> timeouts;
    } cases[] = {
        {AgentHookTool::claude,
         ".claude",
         {{"UserPromptSubmit", 10}, {"PreToolUse", 10}, {"Stop", 10}, {"StopFailure", 10}, {"SessionEnd", 10}}},
        {AgentHookTool::codex,
         ".codex",
         {{"UserPromptSubmit", 10}, {"PreToolUse", 10}, {"Stop", 10}, {"Interrupt", 3}, {"SessionEnd", 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(title(c.tool)));
        HookFixture fixture;
        const auto installation = fixture.installation(c.tool);
        const auto folder = fixture.home.path() / c.folder;
        // No settings file exists yet, and that reads as missing.
        EXPECT_EQ(installation.health(), Health::missing);

        installation.install();
        // The created folder is open only to its owner (0700), and the settings file is readable
        // and writable only by its owner (0600).
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(installation.settingsURL()), 0600u);
        // A fresh install has no earlier file to save, so it leaves no backup.
        EXPECT_TRUE(AgentHookHome::backups(folder, "oculant-settings").empty());
        const std::string written = readFile(installation.settingsURL());
        nlohmann::json expected = {{"hooks", nlohmann::json::object()}};
        // Each event gets one entry with no matcher and one command handler carrying that event's
        // timeout.
        for (const auto& [event, timeout] : c.timeouts) {
            const nlohmann::json handler = {{"type", "command"}, {"command", fixture.command(c.tool)}, {"timeout", timeout}};
            nlohmann::json entry;
            entry["hooks"] = nlohmann::json::array({handler});
            expected["hooks"][event] = nlohmann::json::array({entry});
        }
        EXPECT_EQ(value(written), expected);
        // Parsed as ordered_json so that the order install wrote is kept for keysSorted.
        EXPECT_TRUE(keysSorted(nlohmann::ordered_json::parse(written)));
        EXPECT_EQ(installation.health(), Health::installed);

        // Installed: a second install touches nothing.
        const auto stamp = fileStamp(installation.settingsURL());
        installation.install();
        EXPECT_EQ(fileStamp(installation.settingsURL()), stamp);

        installation.remove();
        // Removing the only hooks empties the hooks object, and an empty hooks object is dropped,
        // which leaves {}.
        EXPECT_EQ(value(readFile(installation.settingsURL())), nlohmann::json::object());
        const auto saved = AgentHookHome::backups(folder, "oculant-settings");
        ASSERT_EQ(saved.size(), 1u);
        // The backup holds the installed text byte for byte, with the same 0600 mode as the
        // settings.
        EXPECT_EQ(readFile(saved[0]), written);
        EXPECT_EQ(modeOf(saved[0]), 0600u);
        EXPECT_EQ(installation.health(), Health::missing);
    }
}

// User settings, a user PreToolUse entry with a matcher, and an unrelated Notification event are
// all kept; our handler is added as a second PreToolUse entry rather than joined to the user's.
TEST(AgentHookInstallation, OtherSettingsAndHooksSurviveInstallAndRemove) {
    HookFixture fixture;
    const auto installation = fixture.installation(AgentHookTool::claude);
    const std::string original = R"json({
  "model": "opus",
  "permissions": {"allow": ["Bash(ls:*)"]},
  "hooks": {
    "PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "~/lint.sh", "timeout": 5}]}],
    "Notification": [{"hooks": [{"type": "command", "command": "notify-send done"}]}]
  }
})json";
    writeFile(installation.settingsURL(), original);
    const auto folder = installation.settingsURL().parent_path();

    installation.install();
    EXPECT_EQ(installation.health(), Health::installed);
    const auto installed = value(readFile(installation.settingsURL()));
    EXPECT_EQ(installed["model"], "opus");
    EXPECT_EQ(installed["permissions"], value(original)["permissions"]);
    EXPECT_EQ(installed["hooks"]["Notification"], value(original)["hooks"]["Notification"]);
    ASSERT_EQ(installed["hooks"]["PreToolUse"].size(), 2u);
    EXPECT_EQ(installed["hooks"]["PreToolUse"][0], value(original)["hooks"]["PreToolUse"][0]);
    EXPECT_EQ(installed["hooks"]["PreToolUse"][1]["hooks"][0]["command"], fixture.command(AgentHookTool::claude));
    // The existing file was saved before install changed it.
    auto saved = AgentHookHome::backups(folder, "oculant-settings");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(readFile(saved[0]), original);

    installation.remove();
    // Remove gives back the original value and saves the installed file as a second backup.
    EXPECT_EQ(value(readFile(installation.settingsURL())), value(original));
    EXPECT_EQ(AgentHookHome::backups(folder, "oculant-settings").size(), 2u);
}

// Each case edits a clean install, adds an unrelated "theme" key and expects the given health; a
// second install must then reach installed, keep the theme and leave exactly five handlers, all
// ours. An async flag, a changed timeout, a matcher other than "*", an extra event holding our
// command, a missing event and handlers of another location all count as drift. A matcher of "*"
// and a timeout of 10.0 for 10 do not.
TEST(AgentHookInstallation, StaleOrIncompleteHooksAreDriftedAndInstallRepairsThem) {
    using Edit = void (*)(nlohmann::ordered_json&, const std::string& ours);
    const struct {
        const char* name;
        AgentHookTool tool;
        Edit edit;
        Health health;
    } cases[] = {
        {"async", AgentHookTool::claude, [](auto& s, auto&) { s["hooks"]["Stop"][0]["hooks"][0]["async"] = true; },
         Health::drifted},
        {"timeout 30", AgentHookTool::codex,
         [](auto& s, auto&) { s["hooks"]["PreToolUse"][0]["hooks"][0]["timeout"] = 30; }, Health::drifted},
        {"codex end event at 10", AgentHookTool::codex,
         [](auto& s, auto&) { s["hooks"]["Interrupt"][0]["hooks"][0]["timeout"] = 10; }, Health::drifted},
        {"another matcher", AgentHookTool::claude,
         [](auto& s, auto&) { s["hooks"]["UserPromptSubmit"][0]["matcher"] = "Bash"; }, Health::drifted},
        {"sixth handler of ours", AgentHookTool::codex,
         [](auto& s, auto& ours) {
             // Copies Stop's entries into a sixth event, so our command stands under an event the
             // tool does not register.
             s["hooks"]["Notification"] = s["hooks"]["Stop"];
             s["hooks"]["Notification"][0]["hooks"][0]["command"] = ours;
         },
         Health::drifted},
        {"event missing", AgentHookTool::claude, [](auto& s, auto&) { s["hooks"].erase("SessionEnd"); },
         Health::drifted},
        {"old location", AgentHookTool::claude,
         [](auto& s, auto&) {
             // Every registered event now points at movedTool instead of the installation's own
             // executable.
             for (auto& entries : s["hooks"])
                 entries[0]["hooks"][0]["command"] =
                     "exec '" + movedTool.string() + "' agent claude-hook --pid \"$PPID\"";
         },
         Health::drifted},
        {"matcher star", AgentHookTool::claude,
         [](auto& s, auto&) { s["hooks"]["PreToolUse"][0]["matcher"] = "*"; }, Health::installed},
        {"timeout as 10.0", AgentHookTool::claude,
         [](auto& s, auto&) { s["hooks"]["Stop"][0]["hooks"][0]["timeout"] = 10.0; }, Health::installed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookFixture fixture;
        const auto installation = fixture.installation(c.tool);
        installation.install();
        auto settings = nlohmann::ordered_json::parse(readFile(installation.settingsURL()));
        // The edit is given our command so that it can plant it under another event.
        c.edit(settings, fixture.command(c.tool));
        settings["theme"] = "dark";
        writeFile(installation.settingsURL(), settings.dump());
        EXPECT_EQ(installation.health(), c.health);

        installation.install();
        EXPECT_EQ(installation.health(), Health::installed);
        const auto repaired = value(readFile(installation.settingsURL()));
        EXPECT_EQ(repaired["theme"], "dark");
        // Every handler of every entry must be ours, so the repair has to replace the old-location
        // handlers and drop the sixth event rather than add beside them; five is the number of
        // events each of these tools registers.
        std::size_t ours = 0;
        for (const auto& entries : repaired["hooks"])
            for (const auto& entry : entries)
                for (const auto& handler : entry["hooks"]) {
                    EXPECT_EQ(handler["command"], fixture.command(c.tool));
                    ++ours;
                }
        EXPECT_EQ(ours, 5u);
    }
}

// disableAllHooks set to true makes a Claude Code installation drifted and makes its install
// refuse, leaving the file untouched and writing no backup, though remove still takes our hooks
// out. For codex the same key is an ordinary setting, and install keeps it.
TEST(AgentHookInstallation, DisableAllHooksRefusesTheClaudeInstallOnlyAndCodexCarriesTheKey) {
    HookFixture fixture;
    const auto claude = fixture.installation(AgentHookTool::claude);
    claude.install();
    auto settings = value(readFile(claude.settingsURL()));
    settings["disableAllHooks"] = true;
    writeFile(claude.settingsURL(), settings.dump());
    const std::string before = readFile(claude.settingsURL());
    EXPECT_EQ(claude.health(), Health::drifted);
    EXPECT_EQ(failure([&] { claude.install(); }),
              "Claude settings disable all hooks. Enable hooks in Claude settings, then repair.");
    EXPECT_EQ(readFile(claude.settingsURL()), before);
    EXPECT_TRUE(AgentHookHome::backups(claude.settingsURL().parent_path(), "oculant-settings").empty());
    claude.remove();
    // Only the user's key remains once our hooks are gone.
    EXPECT_EQ(value(readFile(claude.settingsURL())), nlohmann::json({{"disableAllHooks", true}}));

    const auto codex = fixture.installation(AgentHookTool::codex);
    writeFile(codex.settingsURL(), R"({"disableAllHooks": true})");
    codex.install();
    EXPECT_EQ(codex.health(), Health::installed);
    EXPECT_EQ(value(readFile(codex.settingsURL()))["disableAllHooks"], true);
}

// Each malformed file gives the same outcome from health, install and remove: the same text, no
// change and no backup. Unparsable text and a top-level JSON string fail in the JSON reader; a
// top-level array, a hooks value that is no object, and an entry without an array of object
// handlers each get the tool's own message.
TEST(AgentHookInstallation, MalformedFilesAreRefusedByEveryCallAndLeftAlone) {
    const struct {
        const char* text;
        const char* refusal;
    } cases[] = {
        {"[]", "Claude Code settings must be a JSON object. The file wasn't changed."},
        {R"({"hooks": []})", "Claude Code hooks must be an object."},
        {R"({"hooks": {"Stop": {}}})", "Claude Code hook entries must contain an array of handlers."},
        {R"({"hooks": {"Stop": [1]}})", "Claude Code hook entries must contain an array of handlers."},
        {R"({"hooks": {"Stop": [{}]}})", "Claude Code hook entries must contain an array of handlers."},
        {R"({"hooks": {"Stop": [{"hooks": {}}]}})", "Claude Code hook entries must contain an array of handlers."},
        {R"({"hooks": {"Stop": [{"hooks": ["exec"]}]}})", "Claude Code hook entries must contain an array of handlers."},
        {"{\"hooks\":", "<json>"},
        {"\"settings\"", "<json>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        HookFixture fixture;
        const auto installation = fixture.installation(AgentHookTool::claude);
        writeFile(installation.settingsURL(), c.text);
        EXPECT_EQ(failure([&] { installation.health(); }), c.refusal);
        EXPECT_EQ(failure([&] { installation.install(); }), c.refusal);
        EXPECT_EQ(failure([&] { installation.remove(); }), c.refusal);
        EXPECT_EQ(readFile(installation.settingsURL()), c.text);
        EXPECT_TRUE(AgentHookHome::backups(installation.settingsURL().parent_path(), "oculant-settings").empty());
    }
}

// An empty settings file (an editor's empty save, a `touch`) holds no settings: it reads as an
// empty object, and the first change keeps a backup of it like of any file.
TEST(AgentHookInstallation, AnEmptyFileIsAnEmptyObject) {
    // A file of only JSON whitespace (space, tab, carriage return, line feed) reads as an empty
    // object for both tools.
    for (const auto tool : {AgentHookTool::claude, AgentHookTool::codex}) {
        for (const std::string text : {"", " ", "\n", " \t\r\n \n"}) {
            SCOPED_TRACE(std::string(title(tool)) + " " + testing::PrintToString(text));
            HookFixture fixture;
            const auto installation = fixture.installation(tool);
            const auto folder = installation.settingsURL().parent_path();
            writeFile(installation.settingsURL(), text);
            EXPECT_EQ(installation.health(), Health::missing);

            installation.remove(); // nothing of ours: nothing written
            EXPECT_EQ(readFile(installation.settingsURL()), text);
            EXPECT_TRUE(AgentHookHome::backups(folder, "oculant-settings").empty());

            installation.install();
            EXPECT_EQ(installation.health(), Health::installed);
            const auto written = value(readFile(installation.settingsURL()));
            // The written file holds only the hooks key, with one member per registered event.
            EXPECT_EQ(written.size(), 1u);
            EXPECT_EQ(written.at("hooks").size(), AgentHookInput::events(tool).size());
            const auto saved = AgentHookHome::backups(folder, "oculant-settings");
            ASSERT_EQ(saved.size(), 1u);
            // The backup keeps the blank text exactly as it was.
            EXPECT_EQ(readFile(saved[0]), text);
        }
    }
    // Other blank characters are no JSON whitespace: such a file is refused as before.
    HookFixture fixture;
    const auto installation = fixture.installation(AgentHookTool::claude);
    writeFile(installation.settingsURL(), "\f");
    EXPECT_EQ(failure([&] { installation.install(); }), "<json>");
    EXPECT_EQ(readFile(installation.settingsURL()), "\f");
}

// The settings reader takes regular files of at most 4 MiB; a larger file and a FIFO both raise
// FileError and stay as they are.
TEST(AgentHookInstallation, OnlyRegularFilesUpToFourMebibytesAreRead) {
    HookFixture fixture;
    const auto installation = fixture.installation(AgentHookTool::codex);
    const auto path = installation.settingsURL();
    const std::string padding = R"({"padding": ")";
    const std::size_t limit = 4 * 1024 * 1024;

    // 13 bytes of padding, limit - 15 x's and 2 closing bytes come to exactly the limit; that file
    // is read and, holding no hooks, reports missing.
    writeFile(path, padding + std::string(limit - padding.size() - 2, 'x') + "\"}");
    EXPECT_EQ(installation.health(), Health::missing);
    // One more x makes limit + 1 bytes, which is refused with FileError before anything is
    // written.
    writeFile(path, padding + std::string(limit - padding.size() - 1, 'x') + "\"}");
    EXPECT_EQ(failure([&] { installation.install(); }), "<file>");
    EXPECT_EQ(std::filesystem::file_size(path), limit + 1);

    std::filesystem::remove(path);
    // Opening a FIFO for reading with no writer would wait for one, so the test finishing here
    // shows the calls reject it without waiting.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(failure([&] { installation.health(); }), "<file>");
    EXPECT_EQ(failure([&] { installation.install(); }), "<file>");
    EXPECT_TRUE(std::filesystem::is_fifo(path));
}

// Remove writes, and keeps a backup, only when its result differs from the file. User hooks and a
// user entry with an empty handler array stay untouched, while empty event arrays and an empty
// hooks object are pruned even when no handler of ours is present.
TEST(AgentHookInstallation, RemoveRewritesOnlyWhenSomethingChanges) {
    // Spelled out rather than taken from the fixture, which pins the exact text remove recognises
    // as ours.
    const auto ours = "exec '" + bundledTool.string() + "' agent claude-hook --pid \"$PPID\"";
    const std::string user = R"({"type": "command", "command": "say hi"})";
    // This handler of ours has no timeout, and it is still taken out.
    const std::string mine = nlohmann::json{{"type", "command"}, {"command", ours}}.dump();
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> after; // nothing: file untouched, no backup
    } cases[] = {
        {"user hooks only", R"({"hooks": {"Stop": [{"hooks": [)" + user + "]}]}}", std::nullopt},
        {"entry with no handlers stays", R"({"hooks": {"Stop": [{"hooks": []}]}})", std::nullopt},
        {"empty event array goes", R"({"a": 1, "hooks": {"Stop": []}})", R"({"a": 1})"},
        {"empty hooks object goes", R"({"hooks": {}})", "{}"},
        {"shared entry keeps its matcher and the user's handler",
         R"({"hooks": {"Stop": [{"matcher": "*", "hooks": [)" + user + "," + mine +
             "]}]}}",
         R"({"hooks": {"Stop": [{"matcher": "*", "hooks": [)" + user + "]}]}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookFixture fixture;
        const auto installation = fixture.installation(AgentHookTool::claude);
        writeFile(installation.settingsURL(), c.text);
        installation.remove();
        const auto saved = AgentHookHome::backups(installation.settingsURL().parent_path(), "oculant-settings");
        if (!c.after) {
            EXPECT_EQ(readFile(installation.settingsURL()), c.text);
            EXPECT_TRUE(saved.empty());
        } else {
            EXPECT_EQ(value(readFile(installation.settingsURL())), value(*c.after));
            ASSERT_EQ(saved.size(), 1u);
            EXPECT_EQ(readFile(saved[0]), c.text);
        }
    }
}

TEST(AgentHookInstallation, ThePathIsQuotedForTheShellThatRunsTheHook) {
    HookFixture fixture;
    // A stand-in for the tool that records its arguments, in a folder whose name holds quotes.
    const auto executable = fixture.home.path() / "it's \"Oculant\".app" / "Contents" / "MacOS" / "oculant";
    const auto log = fixture.home.path() / "arguments";
    // The script writes each argument it receives on its own line into the log file.
    writeFile(executable, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log.string() + "'\n");
    // owner_all gives the owner read, write and execute permission, so /bin/sh can exec the
    // script.
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);

    const auto installation = fixture.installation(AgentHookTool::claude, executable);
    // A single quote cannot appear inside single quotes, so each one becomes '"'"': close the
    // quote, add a double-quoted apostrophe, then reopen, so "it's" turns into 'it'"'"'s'. Double
    // quotes inside single quotes need no escape.
    const auto quoted = "exec '" + fixture.home.path().string() + "/it'\"'\"'s \"Oculant\".app/Contents/MacOS/oculant'" +
                        " agent claude-hook --pid \"$PPID\"";
    EXPECT_EQ(installation.hookCommand(), quoted);
    installation.install();
    EXPECT_EQ(installation.health(), Health::installed);

    // exec replaces the shell with the script, and $PPID expands to the shell's parent. The
    // expectation is that this is the test process, so the log ends with getpid().
    const auto result = runProcess("/bin/sh", {"-c", installation.hookCommand()}, environmentWith({}));
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(readFile(log), "agent\nclaude-hook\n--pid\n" + std::to_string(::getpid()) + "\n");
}

// Empty and relative paths, a path with a byte that is never valid UTF-8, and one holding a NUL
// cannot be written into a hook command. Install refuses with the unavailable text and changes
// nothing, while remove still clears the hooks written for movedTool.
TEST(AgentHookInstallation, AnExecutablePathThatCannotStandInACommandIsRefused) {
    const std::string unavailable = "The command line tool isn't available in this copy of Oculant.";
    const char withNul[] = "/Applications/Oc\0ulant.app/Contents/MacOS/oculant";
    const std::filesystem::path cases[] = {"", "oculant", "Oculant.app/Contents/MacOS/oculant",
                                           "/Applications/Oc\xFFulant.app/Contents/MacOS/oculant",
                                           std::string(withNul, sizeof withNul - 1)};
    for (const auto& executable : cases) {
        SCOPED_TRACE(executable.string());
        HookFixture fixture;
        // Hooks of another location are there: drifted, and the install says why it cannot repair.
        fixture.installation(AgentHookTool::codex, movedTool).install();
        const std::string before = readFile(fixture.file(AgentHookTool::codex));
        const auto installation = fixture.installation(AgentHookTool::codex, executable);
        EXPECT_EQ(installation.health(), Health::drifted);
        EXPECT_EQ(failure([&] { installation.install(); }), unavailable);
        EXPECT_EQ(readFile(fixture.file(AgentHookTool::codex)), before);
        installation.remove();
        // Remove recognises hooks of another location as ours, so afterwards nothing of ours is
        // left.
        EXPECT_EQ(installation.health(), Health::missing);
    }
}

// A settings path that is a symbolic link is followed: settingsURL is the canonical target, writes
// and the backup go there with mode 0600, and the link itself stays a link.
TEST(AgentHookInstallation, ALinkedSettingsFileIsEditedAtItsTarget) {
    HookFixture fixture;
    const auto target = fixture.home.path() / "dotfiles" / "claude.json";
    writeFile(target, R"({"model": "opus"})");
    const auto link = fixture.file(AgentHookTool::claude);
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(target, link);

    const auto installation = fixture.installation(AgentHookTool::claude);
    EXPECT_EQ(installation.settingsURL(), std::filesystem::canonical(target));
    installation.install();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(installation.health(), Health::installed);
    EXPECT_EQ(value(readFile(target))["model"], "opus");
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(AgentHookHome::backups(target.parent_path(), "oculant-settings").size(), 1u);
    EXPECT_TRUE(AgentHookHome::backups(link.parent_path(), "oculant-settings").empty());
}

// setBeforeReplace runs its callback during install, before the new file takes the old one's
// place. Editing, creating or deleting the file at that moment must make install refuse, keep that
// change, and leave no temporary file of the atomic write behind.
TEST(AgentHookInstallation, AChangeMadeWhileEditingIsNeverOverwritten) {
    const struct {
        const char* name;
        std::optional<std::string> before; // nothing: no file
        std::optional<std::string> slipped; // nothing: the file is deleted
    } cases[] = {
        {"edited", R"({"model": "opus"})", R"({"model": "sonnet"})"},
        {"created", std::nullopt, R"({"model": "sonnet"})"},
        {"deleted", R"({"model": "opus"})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookFixture fixture;
        // Not const, because setBeforeReplace changes the installation.
        auto installation = fixture.installation(AgentHookTool::claude);
        const auto path = installation.settingsURL();
        // The folder exists even when the file does not, so the "created" case can write the file.
        std::filesystem::create_directories(path.parent_path());
        if (c.before)
            writeFile(path, *c.before);
        installation.setBeforeReplace([&] {
            if (c.slipped)
                writeFile(path, *c.slipped);
            else
                std::filesystem::remove(path);
        });
        EXPECT_EQ(failure([&] { installation.install(); }),
                  "Claude Code settings changed while Oculant was editing them. Try again.");
        // The file exists exactly when the slipped change left one.
        EXPECT_EQ(std::filesystem::exists(path), c.slipped.has_value());
        if (c.slipped) {
            EXPECT_EQ(readFile(path), *c.slipped);
        }
        EXPECT_FALSE(AgentHookHome::holdsTemporaryFiles(path.parent_path()));
    }
}
