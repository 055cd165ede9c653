#include "OculantUI/Shell/AlertPresenter.h"
#include "OculantUI/Settings/SettingsWindow.h"
#include "support/AppModelFixture.h"
#include "support/FakeStatusItem.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// Saves what a widget draws under the build folder's screenshots/ for a person to look at, and
// says whether it drew anything but one colour.
bool screenshot(QWidget& widget, const std::string& name) {
    const QImage image = widget.grab().toImage();
    const auto folder = std::filesystem::path(OCULANT_TEST_BUILD_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    image.save(QString::fromStdString((folder / (name + ".png")).string()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return true;
    return false;
}

} // namespace

TEST(SettingsWindow, OffersTheMainMenuAndShowsWhyTheApplicationStaysOpen) {
    ModelFixture f;
    auto model = f.make();
    model->begin();
    int quits = 0;
    FakeAccessibilitySettings accessibility;
    SettingsWindow window(model, {[&] { ++quits; }}, accessibility, {});
    window.show();

    // Every entry of the window's own menu does something here: no "Settings…", which would
    // only open the window it is in.
    QStringList entries;
    for (const QAction* entry : window.findChild<QMenu*>("mainMenuOculant")->actions())
        if (!entry->isSeparator())
            entries << entry->text();
    EXPECT_EQ(entries, QStringList{QStringLiteral("Quit Oculant")});
    EXPECT_EQ(window.findChild<QAction*>("mainMenuSettings"), nullptr);
    window.findChild<QAction*>("mainMenuQuit")->trigger();
    EXPECT_EQ(quits, 1);

    // A refused quit's message, which may carry a hold's label, arrives as plain text.
    model->setMessage("Couldn't confirm closed-lid is off. Oculant is staying open: <b>lid</b> & more");
    QApplication::processEvents();
    const auto* attention = window.findChild<QLabel*>("settingsAttention");
    ASSERT_NE(attention, nullptr);
    EXPECT_EQ(attention->textFormat(), Qt::PlainText);
    EXPECT_EQ(attention->text().toStdString(), *model->message());
    EXPECT_TRUE(screenshot(window, "settings-attention"));
}

TEST(AlertPresenter, AnswersThroughItsCompletionWithoutANestedLoop) {
    AlertPresenter alerts;
    std::vector<int> answers;
    alerts.present({"Start below your battery floor?",
                    "Battery is at 12%. Start Anyway overrides the floor for this hold only.",
                    {"Cancel", "Start Anyway"}},
                   [&](int chosen) { answers.push_back(chosen); });
    // present() returned with the alert open and unanswered.
    QMessageBox* box = alerts.current();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->defaultButton()->text().toStdString(), "Cancel");
    EXPECT_TRUE(screenshot(*box, "battery-alert"));

    box->findChild<QPushButton*>("alertButton1")->click();
    QApplication::processEvents();
    EXPECT_EQ(answers, std::vector<int>{1});

    alerts.present({"Label <i>x</i> & y", "", {"Cancel", "Go & stop"}}, [&](int chosen) { answers.push_back(chosen); });
    box = alerts.current();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), "Label <i>x</i> & y");
    EXPECT_EQ(box->findChild<QPushButton*>("alertButton1")->text().toStdString(), "Go && stop");
    box->findChild<QPushButton*>("alertButton0")->click();
    QApplication::processEvents();
    EXPECT_EQ(answers, (std::vector<int>{1, 0}));
}
