/*
 * Tests the Advanced page against a model on battery. Its labels show the power source and charge
 * and follow a power refresh. The export button asks the fixture's file picker for a save path.
 * Once the test answers, a one-line JSON control response holding the current holds is written,
 * readable only by its owner. The fixture supplies the power state, and its picker records each
 * request for the test to answer.
 */
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantUI/Settings/AdvancedPage.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsWindowFixture.h"
#include "support/FakeFilePicker.h"
#include "support/Screenshot.h"

#include <QLabel>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace oculant;
using namespace oculant::test;

TEST(AdvancedPage, OnBatteryAndTheDiagnosticsExport) {
    FontRegistry::shared().registerBundledFonts(builtBundle);
    SettingsWindowFixture w(
        [](ModelFixture& f) {
            onboarded(f);
            // The first field gives the "Battery" source and the second the charge, 42 shown as
            // "42%".
            f.power = PowerState{true, 42, false};
        },
        builtBundle);
    auto& picker = *w.filePicker;
    // A hold is started first so the exported snapshot has exactly one entry to check.
    ASSERT_TRUE(w.f.startFromCommandLine(*w.model, "Nightly backup"));
    w.window->navigation().show(SettingsPage::advanced);
    w.window->present();
    w.settle();
    EXPECT_EQ(w.find<QLabel>(QStringLiteral("advancedPowerSource"))->text().toStdString(), "Battery");
    EXPECT_EQ(w.find<QLabel>(QStringLiteral("advancedBattery"))->text().toStdString(), "42%");
    std::filesystem::create_directories(screenshots);
    EXPECT_TRUE(saveScreenshot(w.window->grab().toImage(), screenshots, "settings-advanced-battery"));

    // The power source follows the model.
    w.f.power = PowerState{false, 43, false};
    // Changing the fixture's power alone does not update the page; the model is asked to read it
    // again.
    w.model->holds().refreshPower();
    w.settle();
    EXPECT_EQ(w.find<QLabel>(QStringLiteral("advancedPowerSource"))->text().toStdString(), "Power adapter");

    TempDir out;
    const auto path = out.path() / "Oculant-diagnostics.json";
    w.button(QStringLiteral("advancedExport"))->click();
    ASSERT_EQ(picker.requests.size(), 1u);
    EXPECT_EQ(picker.requests[0].mode, FilePickerRequest::Mode::save);
    EXPECT_EQ(picker.requests[0].proposedName.toStdString(), "Oculant-diagnostics.json");
    // Answering the recorded request with a path lets the export go ahead; the file is read only
    // after settling.
    picker.answer(path);
    w.settle();
    const std::string written = readFile(path);
    // The whole response is on a single line, with no trailing newline.
    EXPECT_EQ(written.find('\n'), std::string::npos);
    const auto response = WireJSON::decode<ControlResponse>(written);
    ASSERT_TRUE(response.snapshot.has_value());
    ASSERT_EQ(response.snapshot->holds.size(), 1u);
    EXPECT_EQ(response.snapshot->holds[0].label, "Nightly backup");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the owner's read and write bits are set, whatever else the mode holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(w.model->message(), std::nullopt);

    // Cancelling leaves no trace.
    w.button(QStringLiteral("advancedExport"))->click();
    // A null answer cancels the save; no status message is set.
    picker.answer(std::nullopt);
    w.settle();
    EXPECT_EQ(w.model->message(), std::nullopt);
}
