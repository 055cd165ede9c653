/*
 * Tests AdvancedContent's three jobs: the rows for active power assertions and power state, the
 * diagnostics text built from an app model, and the export of that text to a file. Diagnostics are
 * checked by decoding them back into a ControlResponse through WireJSON. This means the text has
 * to be a single wire line carrying the hold snapshot and the model's message. Export reports
 * through the model: success leaves model->message() empty and writes a file with mode 0600, and
 * any failure becomes the message.
 */
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantModel/Settings/AdvancedContent.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace oculant;
using namespace oculant::test;

TEST(AdvancedContent, Rows) {
    using Rows = std::vector<AdvancedContent::Row>;
    // A set of assertion type names and a power state, with the three rows expected from them.
    struct Case {
        std::set<std::string> types;
        PowerState power;
        Rows rows;
    };
    // Because std::set orders its names, the joined assertion text lists
    // PreventUserIdleDisplaySleep before PreventUserIdleSystemSleep, separated by ", ". An empty
    // set gives an empty value. A default PowerState reads as "Power adapter" with battery "Not
    // available". A 0% reading is still shown as "0%" rather than as missing.
    const std::vector<Case> cases{
        {{}, {}, {{"Active power assertions", ""}, {"Power source", "Power adapter"}, {"Battery", "Not available"}}},
        {{"PreventUserIdleSystemSleep", "PreventUserIdleDisplaySleep"},
         {true, 80, false},
         {{"Active power assertions", "PreventUserIdleDisplaySleep, PreventUserIdleSystemSleep"},
          {"Power source", "Battery"},
          {"Battery", "80%"}}},
        {{"PreventUserIdleSystemSleep"},
         {false, 100, false},
         {{"Active power assertions", "PreventUserIdleSystemSleep"}, {"Power source", "Power adapter"}, {"Battery", "100%"}}},
        {{}, {true, 0, true}, {{"Active power assertions", ""}, {"Power source", "Battery"}, {"Battery", "0%"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AdvancedContent::rows(c.types, c.power), c.rows);
}

TEST(AdvancedContent, DiagnosticsAreOneWireLineOfTheHoldsAndAttention) {
    ModelFixture f;
    auto model = f.make();
    model->begin();
    // Before any hold exists the diagnostics are compact JSON with ok true, an empty holds list
    // and no message key.
    EXPECT_EQ(AdvancedContent::diagnostics(*model), R"({"ok":true,"snapshot":{"automationPaused":false,"holds":[]}})");

    // The fixture starts a hold as the command line would, so the snapshot has one entry to carry.
    ASSERT_TRUE(f.startFromCommandLine(*model, "Nightly backup"));
    model->setMessage("Something to say.");
    const auto text = AdvancedContent::diagnostics(*model);
    // No newline may appear, since the text must travel as one wire line.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const auto response = WireJSON::decode<ControlResponse>(text);
    EXPECT_TRUE(response.ok);
    EXPECT_EQ(response.message, "Something to say.");
    ASSERT_TRUE(response.snapshot.has_value());
    ASSERT_EQ(response.snapshot->holds.size(), 1u);
    // The snapshot carries the engine's own hold id, not a new one.
    EXPECT_EQ(response.snapshot->holds[0].id, model->engine().holds()[0].id);
    EXPECT_EQ(response.snapshot->holds[0].label, "Nightly backup");
    // Diagnostics leave the request id, error code and app PID out rather than filling them.
    EXPECT_EQ(response.id, std::nullopt);
    EXPECT_EQ(response.code, std::nullopt);
    EXPECT_EQ(response.appPID, std::nullopt);
}

TEST(AdvancedContent, DiagnosticsInSettingsRecoveryCarryTheAttentionText) {
    ModelFixture f;
    // A malformed settings file puts the model into settings recovery when it begins.
    writeFile(f.state.path() / "settings.json", "{\"broken");
    auto model = f.make();
    model->begin();
    ASSERT_TRUE(model->settingsRecoveryIssue().has_value());
    const auto response = WireJSON::decode<ControlResponse>(AdvancedContent::diagnostics(*model));
    ASSERT_TRUE(model->status().attention().has_value());
    // In recovery the diagnostics message is the status attention text, whatever that text is.
    EXPECT_EQ(response.message, model->status().attention());
}

TEST(AdvancedContent, ExportIsPrivateAndFailuresBecomeTheMessage) {
    ModelFixture f;
    auto model = f.make();
    model->begin();
    const auto path = f.state.path() / "Oculant-diagnostics.json";
    // An existing file with other content and mode 0644 shows that export replaces the bytes and
    // tightens the mode.
    writeFile(path, "previous");
    ::chmod(path.c_str(), 0644);

    AdvancedContent::exportDiagnostics(*model, path);
    // A successful export sets no message.
    EXPECT_EQ(model->message(), std::nullopt);
    EXPECT_EQ(readFile(path), AdvancedContent::diagnostics(*model));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the permission bits are compared, and group and others must have no access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A failed mode change is a failed export, told without a prefix.
    AdvancedContent::exportDiagnostics(*model, path, [](const std::filesystem::path& target, std::string_view bytes) {
        // The injected writer does write the file before throwing, so this failure comes after the
        // bytes are on disk.
        writeFileAtomically(target, bytes);
        throw FileError(FileError::Kind::system, EPERM, systemErrorText("Set file mode", EPERM));
    });
    // An EPERM system error becomes this permission text as the model's message.
    EXPECT_EQ(model->message(),
              "Oculant isn't allowed to use the file. Check the permissions of the file and its folder.");

    // A folder that cannot be made leaves the file there untouched.
    model->setMessage(std::nullopt);
    const auto before = readFile(path);
    // path is a regular file, so no folder can be made under it and the export must fail.
    AdvancedContent::exportDiagnostics(*model, path / "below.json");
    EXPECT_TRUE(model->message().has_value());
    // The failed export leaves the existing file's bytes as they were.
    EXPECT_EQ(readFile(path), before);
}
