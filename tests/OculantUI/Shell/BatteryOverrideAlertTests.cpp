#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Menu/MenuBarController.h"
#include "OculantModel/SettingsFile.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantUI/ApplicationDelegate.h"
#include "OculantUI/Platform/QtExecutor.h"
#include "support/FakeStatusItem.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// An application delegate made in this process on a simulated Mac that runs on a battery at 10 %
// with the battery floor at 20 %, and a status item over its model that the test clicks.
struct BelowTheFloor {
    TempDir state;
    TempDir sim;
    ApplicationDelegate delegate{ApplicationEnvironment{state.path(), sim.path(), BusAddresses{}}};
    QtExecutor executor;
    FakeStatusItemHost host;
    FakeAccessibilitySettings accessibility;
    std::shared_ptr<MenuBarController> statusItem;

    BelowTheFloor() {
        writeFile(sim / "facts" / "power-source.json",
                  R"({"battery": {"charging": false, "percent": 10}, "source": "battery"})");
        AppSettings settings;
        settings.batteryFloor = 20;
        settings.onboardingComplete = true;
        SettingsFile(state.path()).save(settings);
        const auto failure = delegate.start({QStringLiteral("OculantApp")});
        EXPECT_EQ(failure, std::nullopt);
        statusItem = MenuBarController::create(std::shared_ptr<AppModel>(delegate.model(), [](AppModel*) {}),
                                               host, accessibility, executor, SystemClock::shared(), {});
    }
    ~BelowTheFloor() {
        statusItem->stop();
        delegate.terminate();
    }

    // A click of the button that toggles keeping awake.
    void rightClick() {
        statusItem->clicked(StatusItemClick::right);
        QApplication::processEvents();
    }
    void answer(int button) {
        QMessageBox* alert = delegate.alerts().current();
        ASSERT_NE(alert, nullptr);
        alert->findChild<QPushButton*>(QStringLiteral("alertButton%1").arg(button))->click();
        QApplication::processEvents();
    }
    const std::vector<Hold>& holds() const { return delegate.model()->engine().holds(); }
};

} // namespace

// Three clicks while the battery-floor question is up ask it once; the one answer starts one hold.
TEST(BatteryOverrideAlert, MoreClicksBringTheOpenQuestionForwardInsteadOfStackingAlerts) {
    BelowTheFloor f;
    for (int click = 0; click < 3; ++click)
        f.rightClick();
    EXPECT_EQ(f.delegate.alerts().openCount(), 1);
    ASSERT_NE(f.delegate.alerts().current(), nullptr);
    EXPECT_EQ(f.delegate.alerts().current()->text().toStdString(), "Start below your battery floor?");
    EXPECT_TRUE(f.holds().empty());

    f.answer(1);
    EXPECT_EQ(f.delegate.alerts().openCount(), 0);
    ASSERT_EQ(f.holds().size(), 1u);
    EXPECT_TRUE(f.holds()[0].ignoresBatteryFloor());
    EXPECT_FALSE(f.holds()[0].expiry);

    // Once answered, the question can be asked again.
    f.rightClick(); // stops the hold
    ASSERT_TRUE(f.holds().empty());
    f.rightClick();
    EXPECT_EQ(f.delegate.alerts().openCount(), 1);
    f.answer(0);
    EXPECT_TRUE(f.holds().empty());
}

// The answer re-checks what it was asked about: a hold started by hand since the question was
// asked is not doubled, while one that was there already does not stand in for the one asked for.
TEST(BatteryOverrideAlert, StartAnywayStartsNoSecondHoldWhenOneWasStartedByHandMeanwhile) {
    struct Case {
        const char* name;
        bool holdBefore;
        bool holdMeanwhile;
        std::size_t holdsAfter;
    };
    const Case cases[] = {
        {"nothing else", false, false, 1},
        {"a hold started by hand meanwhile", false, true, 1},
        {"a hold started by hand before the question", true, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BelowTheFloor f;
        AppModel& model = *f.delegate.model();
        if (c.holdBefore)
            model.holds().start(900, true);
        model.holds().start(3600, false); // the start15/start60 shortcuts' road
        QApplication::processEvents();
        ASSERT_EQ(f.delegate.alerts().openCount(), 1);
        if (c.holdMeanwhile)
            model.holds().start(900, true);
        f.answer(1);
        EXPECT_EQ(f.holds().size(), c.holdsAfter);
    }
}
