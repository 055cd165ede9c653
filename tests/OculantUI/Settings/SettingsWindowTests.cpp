#include "OculantControl/Protocol/ControlAction.h"
#include "OculantControl/Protocol/ControlOrigin.h"
#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantModel/Features/ControlFeature.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantUI/Settings/SettingsPageView.h"
#include "SettingsWindowFixture.h"

#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QWindow>
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace oculant;
using namespace oculant::test;

namespace {

void pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &event);
}

ControlRequest request(ControlAction action) {
    ControlRequest made;
    made.action = action;
    return made;
}

ControlResponse response(bool ok) {
    ControlResponse made;
    made.ok = ok;
    return made;
}

// A chain of `depth` dialogs, each a sheet of the one before (the first of the window); records
// the order in which they finish.
std::vector<QDialog*> openSheets(SettingsWindow& window, int depth, std::vector<int>& finished) {
    std::vector<QDialog*> sheets;
    for (int index = 0; index < depth; ++index) {
        auto* sheet = new QDialog;
        sheet->setObjectName(QStringLiteral("sheet%1").arg(index));
        QObject::connect(sheet, &QDialog::finished, [&finished, index](int) { finished.push_back(index); });
        window.presentSheet(sheet, sheets.empty() ? nullptr : sheets.back());
        sheets.push_back(sheet);
    }
    return sheets;
}

} // namespace

TEST(SettingsWindow, ClosesOnExactlyCtrlW) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    const Case cases[] = {
        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier, true},
        {"Ctrl+Shift+W", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false},
        {"Ctrl+Alt+W", Qt::Key_W, Qt::ControlModifier | Qt::AltModifier, false},
        {"Ctrl+Meta+W", Qt::Key_W, Qt::ControlModifier | Qt::MetaModifier, false},
        {"Meta+W", Qt::Key_W, Qt::MetaModifier, false},
        {"plain w", Qt::Key_W, Qt::NoModifier, false},
        {"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier, false},
    };
    SettingsWindowFixture w;
    for (const Case& c : cases) {
        w.window->present();
        // Sent to a control inside the window, as a key press reaches the focused one.
        pressKey(w.button(QStringLiteral("sidebarItemGeneral")), c.key, c.modifiers);
        EXPECT_EQ(!w.window->isVisible(), c.closes) << c.name;
    }
}

TEST(SettingsWindow, ClosingEndsOnboardingOnceAndOnlyHides) {
    SettingsWindowFixture w;
    int notices = 0;
    w.model->observe([&](ModelField field) { notices += field == ModelField::preferences; });
    int closed = 0;
    w.window->onClose = [&] { ++closed; };
    for (int round = 0; round < 2; ++round) {
        w.window->present();
        w.window->close();
        w.settle();
    }
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(SettingsFile(w.f.state.path()).load().settings.onboardingComplete);
    // The same window and content come back.
    SettingsContent* content = &w.content();
    w.window->present();
    EXPECT_EQ(w.window->content(), content);
    EXPECT_TRUE(w.window->isVisible());
}

// Whatever closed or hid the window, and however often, the next request shows it again, its
// native window mapped and the window not minimised: closed by the close shortcut, by close()
// or by the desktop's close button (Qt destroys the native window of an accepted close), its
// native window destroyed or minimised by the desktop while Qt still counts it as shown.
TEST(SettingsWindow, ShowsAgainWhateverClosedOrHidItBefore) {
    struct Road {
        const char* name;
        std::function<void(SettingsWindow&)> take;
    };
    const Road roads[] = {
        {"Ctrl+W",
         [](SettingsWindow& window) {
             pressKey(window.findChild<QWidget*>(QStringLiteral("sidebarItemGeneral")), Qt::Key_W,
                      Qt::ControlModifier);
         }},
        {"close()", [](SettingsWindow& window) { window.close(); }},
        {"the desktop's close", [](SettingsWindow& window) { window.windowHandle()->close(); }},
        {"native window destroyed", [](SettingsWindow& window) { window.windowHandle()->destroy(); }},
        {"minimised", [](SettingsWindow& window) { window.showMinimized(); }},
    };
    SettingsWindowFixture w;
    for (const Road& road : roads)
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(road.name) + ", round " + std::to_string(round));
            w.window->present();
            w.settle();
            road.take(*w.window);
            w.settle();
            w.window->present();
            w.settle();
            EXPECT_TRUE(w.window->isVisible());
            EXPECT_FALSE(w.window->isMinimized());
            const QWindow* native = w.window->windowHandle();
            ASSERT_NE(native, nullptr);
            EXPECT_NE(native->handle(), nullptr);
            EXPECT_TRUE(native->isVisible());
            EXPECT_TRUE(native->isExposed());
        }

    // A held Ctrl+W closes the window once: a repeat of the press that reaches the window shown
    // again leaves it open, whether Qt marks it as a repeat or the desktop only stamps it with the
    // time of the release before it, as it does each repeat.
    QWidget* focused = w.button(QStringLiteral("sidebarItemGeneral"));
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier, QString(), true);
    QApplication::sendEvent(focused, &repeat);
    w.settle();
    EXPECT_TRUE(w.window->isVisible());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_W, Qt::ControlModifier);
    release.setTimestamp(5000);
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    repeated.setTimestamp(5000);
    QApplication::sendEvent(focused, &release);
    QApplication::sendEvent(focused, &repeated);
    w.settle();
    EXPECT_TRUE(w.window->isVisible());
    // A new press closes it.
    QKeyEvent pressed(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
    pressed.setTimestamp(5400);
    QApplication::sendEvent(focused, &pressed);
    w.settle();
    EXPECT_FALSE(w.window->isVisible());
}

TEST(SettingsWindow, ArrowKeysStopAtBothEndsOfThePageList) {
    SettingsWindowFixture w;
    w.window->present();
    auto* overview = w.button(QStringLiteral("sidebarItemOverview"));
    pressKey(overview, Qt::Key_Up);
    EXPECT_EQ(w.content().state().page(), SettingsPage::overview);
    EXPECT_EQ(w.content().state().focusedPage(), SettingsPage::overview);
    pressKey(overview, Qt::Key_Down);
    EXPECT_EQ(w.content().state().page(), SettingsPage::general);
    EXPECT_EQ(w.content().state().focusedPage(), SettingsPage::general);

    auto* about = w.button(QStringLiteral("sidebarItemAbout"));
    about->click();
    w.settle();
    pressKey(about, Qt::Key_Down);
    pressKey(about, Qt::Key_Left);
    pressKey(about, Qt::Key_Right);
    EXPECT_EQ(w.content().state().page(), SettingsPage::about);
    EXPECT_EQ(w.content().pageView()->objectName().toStdString(), "aboutPage");
    pressKey(about, Qt::Key_Up);
    EXPECT_EQ(w.content().state().page(), SettingsPage::advanced);
}

TEST(SettingsWindow, ARequestedPageIsAppliedWhenPresented) {
    SettingsWindowFixture w;
    ASSERT_FALSE(w.window->isVisible());
    w.window->navigation().show(SettingsPage::about);
    w.window->present();
    w.settle();
    EXPECT_EQ(w.content().state().page(), SettingsPage::about);
    EXPECT_EQ(w.content().state().focusedPage(), SettingsPage::about);
    EXPECT_EQ(w.window->navigation().requested(), std::nullopt);
    EXPECT_EQ(w.content().pageView()->objectName().toStdString(), "aboutPage");
    EXPECT_EQ(w.find<QLabel>(QStringLiteral("settingsPageTitle"))->text().toStdString(), "ABOUT");
    // Every presentation counts, also of a window already shown.
    w.window->present();
    EXPECT_EQ(w.window->navigation().presentationEpoch(), 2);
}

TEST(SettingsWindow, OnlyASuccessfulPackagePreparationClosesSheetsInnermostFirst) {
    SettingsWindowFixture w;
    w.window->present();
    w.model->settingsChanges().setShortcutRecording(true);
    std::vector<int> finished;
    const auto sheets = openSheets(*w.window, 3, finished);
    SettingsPageView* page = w.content().pageView();

    // A failed preparation and a successful status change nothing.
    w.window->dismissSheetForPackage(request(ControlAction::prepareUninstall), response(false));
    w.window->dismissSheetForPackage(request(ControlAction::status), response(true));
    EXPECT_TRUE(finished.empty());
    for (auto* sheet : sheets)
        EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(w.window->navigation().sheetEpoch(), 0);
    EXPECT_TRUE(w.model->settingsChanges().shortcutRecording());

    w.window->dismissSheetForPackage(request(ControlAction::prepareUninstall), response(true));
    EXPECT_EQ(finished, (std::vector<int>{2, 1, 0}));
    for (auto* sheet : sheets)
        EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(w.window->navigation().sheetEpoch(), 1);
    EXPECT_FALSE(w.model->settingsChanges().shortcutRecording());
    // The page area was built afresh.
    EXPECT_NE(w.content().pageView(), page);
    EXPECT_EQ(w.content().pageIdentity(), (PageIdentity{SettingsPage::overview, 1}));
}

TEST(SettingsWindow, SheetsDeeperThanEightLevelsAreLeftAlone) {
    SettingsWindowFixture w;
    w.window->present();
    std::vector<int> finished;
    openSheets(*w.window, 9, finished);
    w.window->dismissSheetForPackage(request(ControlAction::prepareUpdate), response(true));
    EXPECT_EQ(finished, (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST(SettingsWindow, APackagePreparationRejectsAnOpenFileDialog) {
    SettingsWindowFixture w;
    w.window->present();
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    std::optional<int> result;
    QObject::connect(&dialog, &QDialog::finished, [&](int answer) { result = answer; });
    dialog.show();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);

    w.window->dismissSheetForPackage(request(ControlAction::prepareUninstall), response(false));
    EXPECT_FALSE(result.has_value());
    w.window->dismissSheetForPackage(request(ControlAction::prepareUpdate), response(true));
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
}

namespace {

// Counts the paint events each watched widget receives.
class PaintCounter final : public QObject {
  public:
    std::map<QObject*, int> paints;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        return false;
    }
};

} // namespace

// The content follows every change notice of the model; a notice that changes nothing the
// sidebar shows (a status request from the command line) must not repaint its fifteen items.
TEST(SettingsWindow, TheSidebarRepaintsOnlyTheItemsWhoseLookChanged) {
    SettingsWindowFixture w;
    w.window->present();
    w.settle();
    PaintCounter counter;
    std::vector<QAbstractButton*> items;
    for (auto* button : w.window->findChildren<QAbstractButton*>())
        if (button->objectName().startsWith(QStringLiteral("sidebarItem"))) {
            button->installEventFilter(&counter);
            items.push_back(button);
        }
    ASSERT_EQ(items.size(), 15u);

    int answered = 0;
    for (int round = 0; round < 3; ++round)
        w.model->control().control(request(ControlAction::status), ControlOrigin::commandLine,
                                   [&](const ControlResponse& reply) { answered += reply.ok ? 1 : 0; });
    w.settle();
    EXPECT_EQ(answered, 3);
    EXPECT_TRUE(counter.paints.empty()) << counter.paints.size() << " items repainted";

    // Choosing a page repaints the items it concerns, and not the others.
    w.button(QStringLiteral("sidebarItemGeneral"))->click();
    w.settle();
    EXPECT_GT(counter.paints[w.button(QStringLiteral("sidebarItemGeneral"))], 0);
    EXPECT_EQ(counter.paints.count(w.button(QStringLiteral("sidebarItemMenuBar"))), 0u);
}
