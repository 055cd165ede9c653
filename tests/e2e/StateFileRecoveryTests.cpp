#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantCore/Holds/StateStore.h"
#include "e2e/Scratch.h"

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
