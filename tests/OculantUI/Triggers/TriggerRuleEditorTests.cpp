/*
 * Opens the trigger rule editor sheet over a real AppModel, so that saving and deleting reach the
 * trigger file in a fresh state folder, which the tests read back through TriggerStore. The tests
 * cover the limit on condition cards, the default dwell, save errors shown on the sheet, and how
 * deleting a rule relates to what is stored. They also drag a schedule on the grid, check font
 * sizes and scrolling, and check how tall the sheet grows. Removed cards are deleted later, so
 * settle() flushes deferred deletes before the buttons are counted again.
 */
#include "OculantCore/Triggers/TriggerStore.h"
#include "OculantModel/Features/TriggersFeature.h"
#include "OculantUI/Settings/SettingsTheme.h"
#include "OculantUI/Triggers/TriggerRuleEditor.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "support/BuiltBundle.h"
#include "support/AppModelFixture.h"
#include "support/Screenshot.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

using C = TriggerCriterion;
using Days = std::set<std::int64_t>;

// No services but the locale weekday names are shown in.
TriggerEditorServices inLocale(std::optional<std::string> locale) {
    // Every service but the locale stays at its default; the rule editor tests need no device
    // lists.
    TriggerEditorServices services;
    services.locale = std::move(locale);
    return services;
}

// An editor whose save and delete go through a model over a fresh state folder, in English.
struct RuleEditorFixture : ModelFixture {
    std::shared_ptr<AppModel> model;
    // The locale is set before make(), so the model and its calendar are built with English, and
    // weekday names and messages match the expected texts. Work the model posts while it begins is
    // run at once.
    RuleEditorFixture() {
        user.allLocale = "en_US.UTF-8";
        model = make();
        model->begin();
        executor.runPending();
    }
    // Saving goes through the model's trigger feature. Delete captures the id of the rule as it
    // was when opened, so it removes that id from the store whether or not the rule was ever
    // saved.
    std::unique_ptr<TriggerRuleEditor> open(const TriggerRule& rule) {
        auto editor = std::make_unique<TriggerRuleEditor>(
            rule, [this](const TriggerRule& r) { model->triggers().save(r); },
            [this, id = rule.id] { model->triggers().remove(id); },
            inLocale(model->calendar().localeIdentifier()));
        editor->open();
        QApplication::processEvents();
        return editor;
    }
    // Reads the trigger file straight from disk, so it shows what was written and not the model's
    // copy in memory.
    std::vector<TriggerRule> stored() const { return TriggerStore(state.path()).load(); }
};

// A missing child fails the test and returns null.
template <typename Widget = QWidget> Widget* child(const QWidget& parent, const char* name) {
    auto* found = parent.findChild<Widget*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// There is one remove button per condition card, so the count of these buttons is the count of
// cards.
QList<QPushButton*> removeButtons(const QWidget& editor) {
    return editor.findChildren<QPushButton*>("removeCondition");
}

// Removed cards are deleted later; without this flush, findChildren would still count them.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// The rule opens with 11 cards, so one click reaches the limit of 12 and disables the add button;
// removing one card enables it again.
TEST(TriggerRuleEditor, TwelveConditionCardsAtMost) {
    RuleEditorFixture f;
    auto editor = f.open(TriggerRule("Many", std::vector<C>(11, C::Battery{20, 100})));
    auto* add = child<QPushButton>(*editor, "addCondition");
    EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
    EXPECT_EQ(editor->width(), 560);
    EXPECT_GE(editor->height(), 600);
    EXPECT_TRUE(add->isEnabled());

    // A new card starts as a power condition; the remove button's accessible name describes the
    // card's condition.
    add->click();
    ASSERT_EQ(removeButtons(*editor).size(), 12);
    EXPECT_FALSE(add->isEnabled());
    // The new card starts as "Power source" with the adapter connected.
    auto kinds = editor->findChildren<QComboBox*>("criterionKind");
    ASSERT_EQ(kinds.size(), 12);
    EXPECT_EQ(kinds.back()->currentText().toStdString(), "Power source");
    EXPECT_EQ(removeButtons(*editor).back()->accessibleName().toStdString(),
              "Remove condition: Power adapter connected");
    EXPECT_EQ(removeButtons(*editor).front()->accessibleName().toStdString(), "Remove condition: Battery 20\u2013100%");

    removeButtons(*editor)[4]->click();
    settle();
    EXPECT_EQ(removeButtons(*editor).size(), 11);
    EXPECT_TRUE(add->isEnabled());
    add->click();
    // The add after a remove shows in the draft, which holds 12 rows again.
    EXPECT_EQ(editor->draft().criteria().rows.size(), 12u);
    EXPECT_FALSE(add->isEnabled());
}

// A preset whose first condition is sampled keeps its stored dwell of 0 when saved unedited; only
// switching a card to CPU load in the editor fills in a dwell of 30.
TEST(TriggerRuleEditor, AFirstSampledConditionSetsTheDwellOnlyAfterAnEdit) {
    RuleEditorFixture f;
    TriggerRule preset("Agent", {C::Process{"agent"}, C::CPU{20, true}});
    auto shown = f.open(preset);
    EXPECT_EQ(child<QLineEdit>(*shown, "dwellSeconds")->text().toStdString(), "0");
    child<QPushButton>(*shown, "saveTrigger")->click();
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(f.stored().at(0).dwellSeconds, 0);

    auto editor = f.open(TriggerRule("New", {C::Power{false}}));
    auto* kind = child<QComboBox>(*editor, "criterionKind");
    kind->setCurrentIndex(kind->findText("CPU load"));
    // setCurrentIndex does not emit activated, so the signal is sent by hand as a user choice
    // would send it.
    emit kind->activated(kind->currentIndex());
    EXPECT_EQ(child<QLineEdit>(*editor, "dwellSeconds")->text().toStdString(), "30");
    EXPECT_EQ(removeButtons(*editor).front()->accessibleName().toStdString(),
              "Remove condition: CPU use at least 20%");
}

// Invalid drafts are refused with a message on the error line; the sheet stays open and nothing
// reaches the trigger file.
TEST(TriggerRuleEditor, SaveErrorsShowInTheErrorLineAndTheSheetStaysOpen) {
    RuleEditorFixture f;
    auto editor = f.open(TriggerRule("Evenings", {C::Schedule{WeeklySchedule{Days{2, 3, 4, 5, 6}, 1080, 1380}}}));
    auto* error = child<QLabel>(*editor, "triggerError");
    EXPECT_FALSE(error->isVisible());

    // Dwell in the user's locale: text that is not a number keeps the last value.
    auto* dwell = child<QLineEdit>(*editor, "dwellSeconds");
    // "3600.5" parses and goes past the 3600-second limit; the trailing "x" makes the text
    // unparseable, so the draft keeps 3600.5.
    dwell->clear();
    QTest::keyClicks(dwell, "3600.5");
    QTest::keyClicks(dwell, "x");
    EXPECT_EQ(editor->draft().rule().dwellSeconds, 3600.5);
    child<QPushButton>(*editor, "saveTrigger")->click();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    EXPECT_EQ(error->text().toStdString(), "Dwell and grace must be between 0 and 3600 seconds.");
    EXPECT_TRUE(f.stored().empty());

    auto* name = child<QLineEdit>(*editor, "triggerName");
    name->clear();
    QTest::keyClicks(name, "   ");
    // Return presses the default button, which saves, so the empty-name message replaces the dwell
    // message.
    QTest::keyClick(name, Qt::Key_Return); // the default button
    EXPECT_EQ(error->text().toStdString(), "Use a name between 1 and 100 characters.");
    // A refused save keeps the draft with its edits, so the dwell is still 3600.5.
    EXPECT_EQ(editor->draft().rule().dwellSeconds, 3600.5); // every edit kept
    const auto screenshots = std::filesystem::path(OCULANT_TEST_BUILD_DIR) / "screenshots";
    std::filesystem::create_directories(screenshots);
    EXPECT_TRUE(saveScreenshot(*editor, screenshots, "trigger-rule-editor"));

    // Removing the only card leaves a rule with no conditions, which has its own message.
    removeButtons(*editor).front()->click();
    settle();
    name->clear();
    QTest::keyClicks(name, "Evenings");
    child<QPushButton>(*editor, "saveTrigger")->click();
    EXPECT_EQ(error->text().toStdString(), "Choose at least one condition, up to 12.");
    EXPECT_TRUE(f.stored().empty());

    // Escape closes without saving.
    QTest::keyClick(editor.get(), Qt::Key_Escape);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(editor->result(), QDialog::Rejected);
    EXPECT_TRUE(f.stored().empty());
}

// Deleting a rule that was never saved closes the sheet and leaves the stored rule; deleting the
// stored rule empties the file.
TEST(TriggerRuleEditor, DeleteOfAnUnsavedRuleLeavesTheStoredRules) {
    RuleEditorFixture f;
    const TriggerRule kept("Kept", {C::Power{true}});
    f.model->triggers().save(kept);
    auto editor = f.open(TriggerRule("Never saved", {C::Power{false}}));
    child<QPushButton>(*editor, "deleteTrigger")->click();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(f.stored(), std::vector<TriggerRule>{kept});

    auto existing = f.open(kept);
    child<QPushButton>(*existing, "deleteTrigger")->click();
    EXPECT_TRUE(f.stored().empty());
}

// One editing session that renames the rule, checks the closed-lid box and drags a schedule, then
// checks the saved file for all three.
TEST(TriggerRuleEditor, RenamingAndDraggingAScheduleIsWrittenToTheTriggerFile) {
    RuleEditorFixture f;
    TriggerRule rule("Work", {C::Schedule{WeeklySchedule{Days{2, 3, 4, 5, 6}, 540, 1020}}});
    f.model->triggers().save(rule);
    auto editor = f.open(rule);
    editor->activateWindow();

    auto* name = child<QLineEdit>(*editor, "triggerName");
    name->selectAll();
    // The name holds markup characters so the test can show it is stored as plain text.
    QTest::keyClicks(name, "Late shift & <b>more</b>");
    auto* closedLid = child<QCheckBox>(*editor, "closedLid");
    auto* note = child<QLabel>(*editor, "closedLidNote");
    EXPECT_FALSE(note->isVisible());
    closedLid->click();
    EXPECT_TRUE(note->isVisible());

    // Tuesday 20:00 down and right to Thursday 23:00.
    auto* area = child(*editor, "scheduleGridArea");
    // The x value is the middle of a column of a seven-column grid, with day 1 as the first
    // column: day 3 is at 2.5 / 7 of the width. The y value is the middle of a 14-pixel hour row:
    // hour 20 is at 287.
    const auto point = [&](int day, int hour) {
        return QPoint(static_cast<int>((day - 0.5) * area->width() / 7), hour * 14 + 7);
    };
    QTest::mousePress(area, Qt::LeftButton, {}, point(3, 20));
    // QTest has no mouse move with a button held, so the move is built by hand with the left
    // button down and sent to the grid area.
    QMouseEvent move(QEvent::MouseMove, point(5, 23), area->mapToGlobal(point(5, 23)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(area, &move);
    QTest::mouseRelease(area, Qt::LeftButton, {}, point(5, 23));

    child<QPushButton>(*editor, "saveTrigger")->click();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    const auto rules = f.stored();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].id, rule.id);
    EXPECT_EQ(rules[0].name, "Late shift & <b>more</b>");
    EXPECT_TRUE(rules[0].closedLid);
    // The drag covers day columns 3 to 5, starting at minute 1200, which is 20 × 60; the test
    // expects 0 as the end minute.
    EXPECT_EQ(rules[0].criteria, (std::vector<C>{C::Schedule{WeeklySchedule{Days{3, 4, 5}, 1200, 0}}}));
    const auto file = readFile(f.state.path() / "triggers-v2.json");
    EXPECT_NE(file.find("Late shift"), std::string::npos);
    std::string compact = file;
    // Spaces are removed so the key check does not depend on how the JSON is indented.
    std::erase(compact, ' ');
    EXPECT_NE(compact.find("\"startMinute\":1200"), std::string::npos) << file;
}

// The sheet speaks at the settings pages' sizes, and its body shows every line whole: what
// does not fit is reached by scrolling, down to the end of the last note.
TEST(TriggerRuleEditor, TextsAreThePagesSizeAndTheBodyScrollsToItsLastLine) {
    // The bundled fonts are registered first, so the measured sizes come from those fonts and not
    // from whatever fonts the system falls back to.
    FontRegistry::shared().registerBundledFonts(builtBundle);
    RuleEditorFixture f;
    TriggerRule rule("Render farm", {C::Power{false}, C::Process{"render"},
                                     C::Schedule{WeeklySchedule{Days{2, 3, 4, 5, 6}, 540, 1020}}});
    rule.closedLid = true;
    auto editor = f.open(rule);
    // Compares resolved pixel sizes, which is what is drawn, not the sizes that were asked for.
    const auto pixels = [](const QWidget* widget) { return QFontInfo(widget->font()).pixelSize(); };
    EXPECT_EQ(pixels(editor.get()), QFontInfo(SettingsTheme::sans(13)).pixelSize());
    EXPECT_EQ(pixels(child(*editor, "triggerEditorTitle")), QFontInfo(SettingsTheme::heading(28)).pixelSize());
    EXPECT_EQ(pixels(child(*editor, "triggerName")), pixels(editor.get()));
    EXPECT_EQ(pixels(child(*editor, "closedLidNote")), QFontInfo(SettingsTheme::sans(12)).pixelSize());
    EXPECT_EQ(editor->width(), 560);
    EXPECT_GE(editor->height(), 600);

    auto* scroll = child<QScrollArea>(*editor, "triggerScroll");
    QWidget* body = scroll->widget();
    // No text of the conditions is larger than the sheet's own.
    for (const QWidget* widget : body->findChildren<QWidget*>())
        EXPECT_LE(pixels(widget), pixels(editor.get())) << widget->metaObject()->className() << " "
                                                         << widget->objectName().toStdString();
    // Every text of the body is as high as its lines.
    for (const QLabel* label : body->findChildren<QLabel*>()) {
        // Only visible labels that wrap can need more height at their width; the rest are skipped.
        if (!label->isVisible() || !label->wordWrap())
            continue;
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
    // Scrolled to the end, the last note ends inside the view.
    auto* last = child<QLabel>(*editor, "limitsNote");
    QScrollBar* bar = scroll->verticalScrollBar();
    // The scroll range equals the amount of body that does not fit, or 0 when all of it fits.
    EXPECT_EQ(bar->maximum(), std::max(0, body->height() - scroll->viewport()->height()));
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    // The note's rectangle in viewport coordinates, after scrolling to the end, must lie wholly
    // within the viewport.
    const QRect shown(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << "the last note is cut";
    const auto screenshots = std::filesystem::path(OCULANT_TEST_BUILD_DIR) / "screenshots";
    std::filesystem::create_directories(screenshots);
    EXPECT_TRUE(saveScreenshot(*editor, screenshots, "trigger-rule-editor-scrolled"));
}

// Where the screen has room the sheet is as tall as the rule: nothing is cut at its foot and
// nothing scrolls; a rule taller than the room fills it and scrolls the rest.
TEST(TriggerRuleEditor, TheSheetGrowsToItsRuleAsFarAsTheScreenHasRoom) {
    FontRegistry::shared().registerBundledFonts(builtBundle);
    RuleEditorFixture f;
    TriggerRule rule("Render farm", {C::Power{false}, C::Process{"render"},
                                     C::Schedule{WeeklySchedule{Days{2, 3, 4, 5, 6}, 540, 1020}}});
    auto editor = f.open(rule);
    auto* scroll = child<QScrollArea>(*editor, "triggerScroll");
    // Two passes, since a layout change handled in the first pass can post further resize events.
    const auto settleLayout = [&] {
        QApplication::processEvents();
        QApplication::processEvents();
    };

    // With 2400 pixels of room the sheet grows past its first height but stops at the height its
    // rule needs, so nothing scrolls.
    editor->fitToHeight(2400);
    settleLayout();
    EXPECT_GT(editor->height(), 600) << "the rule needs more than the first height";
    EXPECT_LT(editor->height(), 2400) << "no taller than the rule";
    EXPECT_EQ(editor->width(), 560);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "every row shown whole";
    auto* last = child<QLabel>(*editor, "limitsNote");
    const QRect shown(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << "the last note is cut";
    const auto screenshots = std::filesystem::path(OCULANT_TEST_BUILD_DIR) / "screenshots";
    std::filesystem::create_directories(screenshots);
    EXPECT_TRUE(saveScreenshot(*editor, screenshots, "trigger-rule-editor-fitted"));

    // Conditions added while it is open take more room.
    const int grown = editor->height();
    child<QPushButton>(*editor, "addCondition")->click();
    settleLayout();
    editor->fitToHeight(2400);
    settleLayout();
    EXPECT_GT(editor->height(), grown);

    // Twelve conditions in a smaller room: the sheet fills it and the body scrolls.
    auto many = f.open(TriggerRule("Many", std::vector<C>(12, C::Battery{20, 100})));
    // Twelve cards need more than 900 pixels, so the sheet takes all 900 and the body scrolls.
    many->fitToHeight(900);
    settleLayout();
    EXPECT_EQ(many->height(), 900);
    EXPECT_GT(child<QScrollArea>(*many, "triggerScroll")->verticalScrollBar()->maximum(), 0);
}

// The name field's text keeps clear of its frame.
TEST(TriggerRuleEditor, TheNameStandsClearOfTheFieldsEdge) {
    RuleEditorFixture f;
    auto editor = f.open(TriggerRule("Render farm", {C::Power{false}}));
    auto* name = child<QLineEdit>(*editor, "triggerName");
    name->setCursorPosition(0);
    // The cursor rectangle at position 0 marks where the first letter starts; its centre must be
    // at least 8 pixels from the field's left edge.
    EXPECT_GE(name->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x(), 8) << "where the first letter starts";
}
