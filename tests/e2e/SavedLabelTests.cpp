#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantPlatform/Foundation/Graphemes.h"
#include "e2e/Scratch.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace oculant;
using namespace oculant::test;

namespace {

// One user-perceived character of about `bytes` bytes: a letter under a pile of acute accents.
std::string piledUpCharacter(std::size_t bytes) {
    std::string text = "a";
    while (text.size() + 2 <= bytes)
        text += "\xCC\x81"; // U+0301
    return text;
}

std::string savedHold(int number, const std::string& label) {
    char id[40];
    std::snprintf(id, sizeof id, "0D2EF8DD-5123-4604-A2EB-%012d", number);
    // Live for years after any date the tests run at.
    return std::string(R"({"id":")") + id + R"(","source":"cli","label":")" + label +
           R"(","createdAt":800000000,"expiry":1000000000,"displayAwake":false,"lowPowerOverride":false})";
}

struct LabelApp : Scratch {
    std::unique_ptr<Subprocess> app;

    void launch() {
        app = std::make_unique<Subprocess>(bundleProgram("OculantApp"), std::vector<std::string>{}, environment);
        ASSERT_TRUE(waitFor([&] { return status().has_value(); }, 10)) << app->standardError();
    }

    ProcessResult oculant(const std::vector<std::string>& arguments) const {
        return runProcess(bundleProgram("oculant"), arguments, environment, 20);
    }
};

} // namespace

// Labels saved longer than a new label may be (as earlier versions saved them: single
// characters of 64 KiB among them) are cut where they are read, where a character ends, and
// `oculant status` says so; the application answers and quits as it does with short labels.
TEST(SavedLabels, HoldLabelsAreCutWhereTheyAreReadAndStatusSaysSo) {
    const std::string huge = piledUpCharacter(64 * 1024);
    struct Case {
        std::string label;
        std::string kept;
    };
    std::vector<Case> cases = {
        {"Short", "Short"},
        {std::string(300, 'x'), std::string(200, 'x')},
        {"Before " + huge, "Before "},
    };
    for (int i = 0; i < 20; ++i)
        cases.push_back({huge, ""});

    LabelApp r;
    std::string holds = R"({"holds":[)";
    for (std::size_t i = 0; i < cases.size(); ++i)
        holds += (i ? "," : "") + savedHold(static_cast<int>(i), cases[i].label);
    holds += R"(],"automationPaused":false})";
    writeFile(r.state / "holds.json", holds);
    ASSERT_NO_FATAL_FAILURE(r.launch());

    const auto reply = r.status();
    ASSERT_TRUE(reply && reply->snapshot);
    ASSERT_EQ(reply->snapshot->holds.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reply->snapshot->holds[i].label, cases[i].kept);
    }
    const auto status = r.oculant({"status"});
    EXPECT_EQ(status.exitStatus, 0) << status.standardError;
    const std::string said =
        "The labels of 22 saved holds were longer than Oculant keeps (200 characters, 8 KiB) and were shortened.";
    EXPECT_NE(status.standardOutput.find(said), std::string::npos) << status.standardOutput.substr(0, 2000);
    // The file as it was, with its labels whole, is kept before the shortened ones replace it.
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(r.state / "recovery"))
        kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readFile(kept[0]), holds);
    EXPECT_NE(status.standardOutput.find(said + " The file as it was is kept as " + kept[0].string() + "."),
              std::string::npos)
        << status.standardOutput.substr(0, 2000);
    EXPECT_EQ(StateStore(r.state.path()).load().holds.size(), cases.size());

    // A quit asked for is done at once.
    r.app->signal(SIGTERM);
    EXPECT_TRUE(r.app->wait(10).has_value());
}

// History recorded with such labels reads back cut the same way, and `status` says so.
TEST(SavedLabels, HistoryLabelsAreCutWhereTheyAreRead) {
    LabelApp r;
    const std::string huge = piledUpCharacter(64 * 1024);
    const std::string line =
        R"({"endReason":"stopped","endedAt":)" + std::to_string(800000100) +
        R"(,"holdID":"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","id":"1D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","label":")" +
        huge + R"(","lastObservedAt":800000100,"source":"cli","startedAt":800000000})";
    writeFile(r.state / "history.jsonl", line + "\n");
    ASSERT_NO_FATAL_FAILURE(r.launch());
    const auto status = r.oculant({"status"});
    EXPECT_EQ(status.exitStatus, 0) << status.standardError;
    EXPECT_NE(status.standardOutput.find("The label of 1 history record was longer than Oculant keeps (200 "
                                         "characters, 8 KiB) and was shortened."),
              std::string::npos)
        << status.standardOutput.substr(0, 2000);
    EXPECT_EQ(status.standardOutput.find("Couldn't load history"), std::string::npos) << status.standardOutput;
}

// A label whose first character alone is longer than a label may be is refused in words, not
// kept as an empty label; one whose first characters fit is cut after them.
TEST(SavedLabels, ALabelOfOneOverlongCharacterIsRefused) {
    LabelApp r;
    ASSERT_NO_FATAL_FAILURE(r.launch());
    const std::string huge = piledUpCharacter(maximumBoundedTextBytes + 2);

    const auto refused = r.oculant({"on", "--label", huge});
    EXPECT_NE(refused.exitStatus, 0);
    EXPECT_NE(refused.standardError.find("The label's first character is longer than 8 KiB, so nothing of it "
                                         "could be kept. Use a shorter label."),
              std::string::npos)
        << refused.standardError;
    auto reply = r.status();
    ASSERT_TRUE(reply && reply->snapshot);
    EXPECT_TRUE(reply->snapshot->holds.empty());

    const auto cut = r.oculant({"on", "--label", "Build " + huge});
    EXPECT_EQ(cut.exitStatus, 0) << cut.standardError;
    reply = r.status();
    ASSERT_TRUE(reply && reply->snapshot);
    ASSERT_EQ(reply->snapshot->holds.size(), 1u);
    EXPECT_EQ(reply->snapshot->holds[0].label, "Build ");
}

// A trigger rule whose name is one character longer than a name may be in bytes is refused
// when it is read, as it is when it is saved: the files are kept unloaded and `status` says
// so, rather than the name being taken whole.
TEST(SavedLabels, ATriggerNamePastTheByteBoundIsRefusedWhereItIsRead) {
    LabelApp r;
    const std::string rules =
        R"({"schemaVersion":1,"legacy":[],"rules":[{"id":"6F1C2A53-9B0E-4D2B-8E37-0A4C1B2D3E4F","name":")" +
        piledUpCharacter(64 * 1024) +
        R"(","enabled":true,"criteria":[{"power":{"onBattery":false}}],"displayAwake":false,)"
        R"("lowPowerOverride":false,"dwellSeconds":0,"graceSeconds":0}]})";
    writeFile(r.state / "triggers-v2.json", rules);
    ASSERT_NO_FATAL_FAILURE(r.launch());
    const auto status = r.oculant({"status"});
    EXPECT_EQ(status.exitStatus, 0) << status.standardError;
    EXPECT_NE(status.standardOutput.find("Couldn't load triggers: Saved triggers contain invalid rules. Saved "
                                         "files were kept."),
              std::string::npos)
        << status.standardOutput.substr(0, 2000);
    EXPECT_EQ(readFile(r.state / "triggers-v2.json"), rules);
}
