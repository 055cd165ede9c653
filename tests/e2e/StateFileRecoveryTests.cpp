#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantPlatform/Foundation/FourCharCode.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "e2e/Scratch.h"
#include "support/PrivateBus.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace oculant;
using namespace oculant::test;

namespace {

struct RecoveringApp : Scratch {
    std::unique_ptr<Subprocess> app;

    RecoveringApp() = default;
    explicit RecoveringApp(const Variables& extra) : Scratch(extra) {}

    void launch() {
        app = std::make_unique<Subprocess>(bundleProgram("OculantApp"), std::vector<std::string>{}, environment);
        ASSERT_TRUE(waitFor([&] { return status().has_value(); }, 10)) << app->standardError();
    }

    ProcessResult oculant(const std::vector<std::string>& arguments) const {
        return runProcess(bundleProgram("oculant"), arguments, environment, 20);
    }

    std::vector<std::filesystem::path> recovery() const {
        std::vector<std::filesystem::path> entries;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(state / "recovery", error))
            entries.push_back(entry.path());
        return entries;
    }
};

} // namespace

// A holds file the application cannot read (a list named twice, a folder in its place) is set
// aside as it was, and `oculant status` says why and where it is kept, rather than "Sleeping
// normally. Automation paused." alone; the file written in its place reads back.
TEST(StateFileRecovery, StatusNamesTheReasonAndTheHoldsFileKept) {
    const std::string hold =
        R"({"id":"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","source":"cli","label":"Acknowledged","createdAt":800000000,"displayAwake":false,"lowPowerOverride":false})";
    struct Case {
        const char* name;
        std::string text; // empty: a folder
        const char* reason;
    };
    const Case cases[] = {
        {"the holds named twice", R"({"holds":[)" + hold + R"(],"automationPaused":false,"holds":[]})",
         "Duplicate key \"holds\"."},
        {"a folder at the path", "", "something other than a file is in its place"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecoveringApp r;
        const auto holds = r.state / "holds.json";
        if (c.text.empty()) {
            std::filesystem::create_directory(holds);
            writeFile(holds / "inside", "kept");
        } else {
            writeFile(holds, c.text);
        }
        ASSERT_NO_FATAL_FAILURE(r.launch());

        const auto status = r.oculant({"status"});
        EXPECT_EQ(status.exitStatus, 0) << status.standardError;
        const auto kept = r.recovery();
        ASSERT_EQ(kept.size(), 1u) << status.standardOutput;
        EXPECT_TRUE(kept[0].filename().string().starts_with("holds-")) << kept[0];
        EXPECT_NE(status.standardOutput.find("Couldn't read saved holds at start: "), std::string::npos)
            << status.standardOutput;
        EXPECT_NE(status.standardOutput.find(c.reason), std::string::npos) << status.standardOutput;
        EXPECT_NE(status.standardOutput.find("The file is kept as " + kept[0].string() + "."), std::string::npos)
            << status.standardOutput;
        // It is out of the way already: nothing asks the user to move it.
        EXPECT_EQ(status.standardOutput.find("Move it away"), std::string::npos) << status.standardOutput;
        // The file kept is the original; the one in its place is the paused, empty state.
        if (c.text.empty()) {
            EXPECT_EQ(readFile(kept[0] / "inside"), "kept");
        } else {
            EXPECT_EQ(readFile(kept[0]), c.text);
        }
        const EngineSnapshot written = StateStore(r.state.path()).load();
        EXPECT_TRUE(written.holds.empty());
        EXPECT_TRUE(written.automationPaused);
    }
}

// Settings the application cannot read leave the saved holds unread, set aside before anything
// is saved over them: `oculant status` names where they went, after why settings are in recovery.
TEST(StateFileRecovery, StatusNamesTheHoldsFileKeptInSettingsRecovery) {
    RecoveringApp r;
    const std::string holds =
        R"({"holds":[{"id":"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","source":"cli","label":"Kept","createdAt":800000000,"displayAwake":false,"lowPowerOverride":false}],"automationPaused":false})";
    writeFile(r.state / "holds.json", holds);
    writeFile(r.state / "settings.json", "not JSON");
    ASSERT_NO_FATAL_FAILURE(r.launch());

    const auto status = r.oculant({"status"});
    EXPECT_EQ(status.exitStatus, 0) << status.standardError;
    const auto kept = r.recovery();
    ASSERT_EQ(kept.size(), 1u) << status.standardOutput;
    EXPECT_TRUE(kept[0].filename().string().starts_with("holds-")) << kept[0];
    EXPECT_EQ(readFile(kept[0]), holds);
    EXPECT_NE(status.standardOutput.find("Couldn't read settings: "), std::string::npos)
        << status.standardOutput;
    EXPECT_NE(
        status.standardOutput.find("Saved holds weren't restored because settings couldn't be read. The file "
                                   "is kept as " +
                                   kept[0].string() + "."),
        std::string::npos)
        << status.standardOutput;
}

// A "recovery" that is a link to a folder elsewhere is set aside like any other stray entry of the
// state folder: an unreadable holds file is kept in a private folder made in its place, nothing
// goes through the link (nor is removed there), and `status` names both moves.
TEST(StateFileRecovery, ALinkedRecoveryFolderIsSetAsideNeverFollowed) {
    RecoveringApp r;
    TempDir elsewhere;
    const std::string unfinished = ".holds.json.oculant-save-abc123";
    writeFile(elsewhere / unfinished, "the user's");
    std::filesystem::create_symlink(elsewhere.path(), r.state / "recovery");
    const std::string duplicate = R"({"holds":[],"automationPaused":false,"holds":[]})";
    writeFile(r.state / "holds.json", duplicate);
    ASSERT_NO_FATAL_FAILURE(r.launch());

    const auto status = r.oculant({"status"});
    EXPECT_EQ(status.exitStatus, 0) << status.standardError;
    std::vector<std::string> outside;
    for (const auto& entry : std::filesystem::directory_iterator(elsewhere.path()))
        outside.push_back(entry.path().filename().string());
    EXPECT_EQ(outside, std::vector<std::string>{unfinished});
    EXPECT_EQ(std::filesystem::symlink_status(r.state / "recovery").type(), std::filesystem::file_type::directory);
    EXPECT_EQ(modeOf(r.state / "recovery"), 0700u);
    const auto kept = r.recovery();
    ASSERT_EQ(kept.size(), 1u) << status.standardOutput;
    EXPECT_EQ(readFile(kept[0]), duplicate);
    EXPECT_NE(status.standardOutput.find("The file is kept as " + kept[0].string() + "."), std::string::npos)
        << status.standardOutput;
    std::vector<std::filesystem::path> links;
    for (const auto& entry : std::filesystem::directory_iterator(r.state.path()))
        if (entry.path().filename().string().starts_with("recovery.set-aside-"))
            links.push_back(entry.path());
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(std::filesystem::read_symlink(links[0]), elsewhere.path());
    EXPECT_NE(status.standardOutput.find("It moved it to " + links[0].string()), std::string::npos)
        << status.standardOutput;
}

// A trigger file the application cannot read is set aside as it was and named by `oculant status`;
// the rules of the other file still count.
TEST(StateFileRecovery, StatusNamesTheTriggerFileKept) {
    RecoveringApp r;
    const std::string duplicate = R"({"schemaVersion":1,"rules":[],"legacy":[],"rules":[]})";
    writeFile(r.state / "triggers-v2.json", duplicate);
    ASSERT_NO_FATAL_FAILURE(r.launch());
    const auto status = r.oculant({"status"});
    EXPECT_EQ(status.exitStatus, 0) << status.standardError;
    const auto kept = r.recovery();
    ASSERT_EQ(kept.size(), 1u) << status.standardOutput;
    EXPECT_EQ(readFile(kept[0]), duplicate);
    EXPECT_NE(status.standardOutput.find("Couldn't load triggers: Duplicate key \"rules\". The file is kept as " +
                                         kept[0].string() + "."),
              std::string::npos)
        << status.standardOutput;
}

// A hold that cannot be saved is refused in the user's words, with the path, never as the
// system's raw text ("Replace file: Is a directory").
TEST(StateFileRecovery, AHoldThatCannotBeSavedIsRefusedInWords) {
    RecoveringApp r;
    ASSERT_NO_FATAL_FAILURE(r.launch());
    // A folder where the file is replaced: the save's rename fails.
    std::filesystem::remove(r.state / "holds.json");
    std::filesystem::create_directory(r.state / "holds.json");
    writeFile(r.state / "holds.json" / "inside", "x");
    const auto on = r.oculant({"on", "--for", "1h"});
    EXPECT_NE(on.exitStatus, 0);
    EXPECT_NE(on.standardError.find("Couldn't save awake state: a folder is in the way (" +
                                    (r.state / "holds.json").string() + "). Move it away and try again."),
              std::string::npos)
        << on.standardError;
    EXPECT_EQ(on.standardError.find("Is a directory"), std::string::npos) << on.standardError;
}

namespace {

// The running application's scripting command `code` over the session bus, as a script or the
// desktop's automation sends it; the process's result.
ProcessResult scriptOverBus(const PrivateBus& bus, const RecoveringApp& r, const char (&code)[5]) {
    return runProcess("/usr/bin/dbus-send",
                      {"--bus=" + bus.address(), "--dest=com.tarnquill.oculant", "--print-reply",
                       "/com/tarnquill/oculant/Automation", "com.tarnquill.oculant.Automation.Script",
                       "uint32:" + std::to_string(fourCharCode("ocln")),
                       "uint32:" + std::to_string(fourCharCode(code)), "variant:boolean:false"},
                      r.environment, 20);
}

} // namespace

// A settings.json changed by hand while the application runs, whatever the change (one it could
// read, a key named twice, a NUL byte, more than it reads, a mode that shuts its user out), is
// never saved over: the next settings change, here from the session bus, first sets it aside
// as it was into recovery/, names it in `oculant status` and the log, then saves. A change
// after the application's own write keeps nothing.
TEST(StateFileRecovery, ASettingsFileChangedWhileRunningIsKeptBeforeASave) {
    PrivateBus bus;
    RecoveringApp r(Scratch::Variables{{"OCULANT_SIM_SESSION_BUS", bus.address()}, {"OCULANT_LOG", "error"}});
    ASSERT_NO_FATAL_FAILURE(r.launch());
    // The automation service is on the bus once a query answers.
    ASSERT_TRUE(waitFor([&] { return scriptOverBus(bus, r, "DSOK").exitStatus == 0; }, 20))
        << r.app->standardError();

    struct Case {
        const char* name;
        std::string text;
        mode_t mode;
    };
    const char nul[] = "{\"glyph\":\"bug\0eyes\"}";
    const std::string oversized = "{\"presets\":\"" + std::string(17 * 1024 * 1024, 'a') + "\"}";
    const Case cases[] = {
        {"a change it could read", R"({"batteryFloor":30,"allowDisplaySleep":false})", 0600},
        {"a key named twice", R"({"batteryFloor":20,"batteryFloor":30})", 0600},
        {"a NUL byte", std::string(nul, sizeof nul - 1), 0600},
        {"a 17 MB file", oversized, 0600},
        {"mode 000", R"({"batteryFloor":30})", 0000},
    };
    const auto settings = r.state / "settings.json";
    bool displayAllowed = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = r.recovery();
        writeFile(settings, c.text);
        ASSERT_EQ(::chmod(settings.c_str(), c.mode), 0);

        displayAllowed = !displayAllowed;
        const auto changed = scriptOverBus(bus, r, displayAllowed ? "AWDS" : "PTDS");
        ASSERT_EQ(changed.exitStatus, 0) << changed.standardError;

        // Exactly one file more is kept, the one edited, as it was.
        auto kept = r.recovery();
        std::erase_if(kept, [&](const auto& path) { return std::ranges::count(before, path) > 0; });
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(kept[0].filename().string().starts_with("settings-")) << kept[0];
        struct stat st {};
        ASSERT_EQ(::lstat(kept[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        ASSERT_EQ(::chmod(kept[0].c_str(), 0600), 0);
        EXPECT_TRUE(readFile(kept[0]) == c.text) << "the file kept is not the one edited";

        // The change is saved in its place, and reads back.
        const JSON saved = parseStoredJSON(readFile(settings));
        EXPECT_EQ(saved.at("allowDisplaySleep"), JSON(displayAllowed));

        const std::string sentence =
            "Settings changed outside Oculant were not saved over: the file is kept as " + kept[0].string() +
            ".";
        const auto status = r.oculant({"status"});
        EXPECT_EQ(status.exitStatus, 0) << status.standardError;
        EXPECT_NE(status.standardOutput.find(sentence), std::string::npos) << status.standardOutput;
        EXPECT_TRUE(waitFor([&] { return r.app->standardError().find(sentence) != std::string::npos; }, 10))
            << r.app->standardError();
    }

    // What the application wrote itself is replaced without a copy.
    const auto before = r.recovery().size();
    const auto changed = scriptOverBus(bus, r, displayAllowed ? "PTDS" : "AWDS");
    ASSERT_EQ(changed.exitStatus, 0) << changed.standardError;
    EXPECT_EQ(parseStoredJSON(readFile(settings)).at("allowDisplaySleep"), JSON(!displayAllowed));
    EXPECT_EQ(r.recovery().size(), before);
}
