/*
 * Exercises the settings building blocks on their own: SettingsGroup cards with their separators,
 * row frame widths and heights, SettingsRow's choice between side-by-side and stacked arrangement,
 * and SettingsNote's wrapped plain text. Each test builds widgets, sizes and shows them through
 * layOut (or settles the event loop where a change travels up several widget levels), then reads
 * back geometry. Groups are often checked against a freshly built group with the same visible
 * rows, so the expected heights need no hard-coded numbers.
 */
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace oculant;
using oculant::SettingsLayout::RowArrangement;

namespace {

// A fixed size policy keeps the label at its size hint, so a lone row's frame can stay narrower
// than the card; the width checks depend on that.
QLabel* fixedLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// heightForWidth returns -1 for widgets without height-for-width, so the size hint's height is
// used then. Showing and processing events applies the layout before any geometry is read.
void layOut(QWidget& widget, int width) {
    widget.resize(width, widget.heightForWidth(width) > 0 ? widget.heightForWidth(width) : widget.sizeHint().height());
    widget.show();
    QApplication::processEvents();
}

} // namespace

// Covers one row, three rows, and three rows with a footer long enough to wrap.
TEST(SettingsGroup, SeparatorsAndWidthsFollowTheRowCount) {
    struct Case {
        int rows;
        bool footer;
    };
    for (const Case c : {Case{1, false}, Case{3, false}, Case{3, true}}) {
        SettingsGroup group(QStringLiteral("lower case eyebrow"),
                            c.footer ? std::optional<QString>(QStringLiteral("A footer long enough to wrap onto a "
                                                                             "second line inside its margin."))
                                     : std::nullopt);
        std::vector<QLabel*> rows;
        for (int index = 0; index < c.rows; ++index) {
            rows.push_back(fixedLabel(QStringLiteral("Row %1").arg(index)));
            group.addRow(rows.back());
        }
        layOut(group, 400);
        // Failures are tagged with the row count; the two three-row cases differ only in the
        // footer check.
        SCOPED_TRACE(c.rows);

        EXPECT_EQ(group.eyebrowLabel()->text().toStdString(), "lower case eyebrow");
        EXPECT_EQ(group.footerLabel() != nullptr, c.footer);
        const auto lines = group.separatorLines();
        // n rows give n - 1 separators: 3 rows give 2, and 1 row gives 0, so the loop below does
        // not run.
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.rows - 1));
        for (std::size_t index = 0; index < lines.size(); ++index) {
            const QWidget* frame = group.rowFrame(static_cast<int>(index) + 1);
            // Separator i lies on the top edge of frame i + 1, the frame it separates from the one
            // above.
            EXPECT_EQ(lines[index].y1(), frame->mapTo(&group, QPoint(0, 0)).y());
            EXPECT_EQ(lines[index].x1(), 12);
            // The line is inset 12 on the left and ends at width - 13; at a width of 400 that is
            // x2 = 387.
            EXPECT_EQ(lines[index].x2(), group.width() - 13);
            // The row below a separator has one more point above it.
            EXPECT_EQ(rows[index + 1]->geometry().top(), 9);
        }
        // The first row has no separator above it, so it sits at the card's padding of 8.
        EXPECT_EQ(rows[0]->geometry().top(), 8);
        for (int index = 0; index < c.rows; ++index) {
            const int frameWidth = group.rowFrame(index)->width();
            // Only a group with one row leaves its frame narrower than the card.
            if (c.rows == 1)
                EXPECT_LT(frameWidth, group.width()) << "a lone row keeps its own width";
            else
                EXPECT_EQ(frameWidth, group.width()) << "rows are stretched to the card";
        }
        if (c.footer) {
            const QLabel* footer = group.footerLabel();
            // The footer label's own margin keeps its text inside the card.
            EXPECT_EQ(footer->margin(), 12);
            const QWidget* last = group.rowFrame(c.rows - 1);
            // The footer starts no higher than the last frame's bottom edge and reaches the
            // group's last pixel row (height - 1).
            EXPECT_GE(footer->geometry().top(), last->mapTo(&group, last->rect().bottomLeft()).y());
            EXPECT_EQ(footer->geometry().bottom(), group.height() - 1);
        }
    }
}

// Widths follow the rows a group has now, whichever way it came to have them: a group laid out
// with one row, then two, then one again stretches and unstretches its first row as a group
// made with that many rows would.
TEST(SettingsGroup, WidthsFollowRowsAddedAndTakenOutAfterLayout) {
    SettingsGroup group(QStringLiteral("changing"));
    group.addRow(fixedLabel(QStringLiteral("First")));
    layOut(group, 400);
    // The lone width is kept so that after removal the row can be compared with it.
    const int loneWidth = group.rowFrame(0)->width();
    EXPECT_LT(loneWidth, group.width()) << "a lone row keeps its own width";

    group.addRow(fixedLabel(QStringLiteral("Second")));
    layOut(group, 400);
    EXPECT_EQ(group.rowFrame(0)->width(), group.width()) << "two rows are stretched to the card";
    EXPECT_EQ(group.rowFrame(1)->width(), group.width());

    // Removing index 1 leaves a single row again, so its frame must unstretch.
    group.removeRow(1);
    layOut(group, 400);
    EXPECT_EQ(group.rowFrame(0)->width(), loneWidth) << "alone again, the row has its own width back";
}

// A long group with rows taken out from its start and middle and one added keeps the rest in
// order, separated where they are, and nothing of the rows that went.
TEST(SettingsGroup, LongGroupsKeepTheirRowsInOrder) {
    // Removing index 32 thirty-two times deletes original rows 32 to 63, since each removal shifts
    // the next row into index 32.
    constexpr int taken = 32;
    SettingsGroup group(QStringLiteral("many"));
    for (int index = 0; index < 70; ++index)
        group.addRow(fixedLabel(QStringLiteral("Row %1").arg(index)));
    for (int count = 0; count < taken; ++count)
        group.removeRow(taken);
    // Removing index 0 then drops row 0, and adding Row 70 appends it. This leaves rows 1–31 and
    // 64–70, which is 38 rows.
    group.removeRow(0);
    group.addRow(fixedLabel(QStringLiteral("Row 70")));
    layOut(group, 400);

    std::vector<int> expected;
    for (int index = 1; index < taken; ++index)
        expected.push_back(index);
    // 2 * taken = 64 is the first row kept after the middle block.
    for (int index = 2 * taken; index <= 70; ++index)
        expected.push_back(index);
    // The row count is checked before deferred deletes run, so it must not depend on the removed
    // frames being destroyed.
    ASSERT_EQ(group.rowCount(), static_cast<int>(expected.size()));
    // Rows that went are deleted on the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Only after the posted deletes does the count of row frames among the children drop to the 38
    // that remain.
    EXPECT_EQ(group.findChildren<QWidget*>(QStringLiteral("settingsGroupRow")).size(), expected.size());
    const auto lines = group.separatorLines();
    // 38 rows give 37 separators.
    ASSERT_EQ(lines.size(), expected.size() - 1);
    int previousBottom = -1;
    for (int index = 0; index < group.rowCount(); ++index) {
        const QWidget* frame = group.rowFrame(index);
        const int top = frame->mapTo(&group, QPoint(0, 0)).y();
        // previousBottom starts at -1, so the first frame passes at top 0 and every later frame
        // must start strictly below the previous one.
        EXPECT_GT(top, previousBottom) << index;
        previousBottom = frame->mapTo(&group, frame->rect().bottomLeft()).y();
        // Each frame's label text shows which original row it holds, which proves the order
        // survived.
        EXPECT_EQ(frame->findChild<QLabel*>()->text(), QStringLiteral("Row %1").arg(expected[index]));
        EXPECT_EQ(frame->width(), group.width()) << index;
        if (index > 0) {
            EXPECT_EQ(lines[static_cast<std::size_t>(index) - 1].y1(), top) << index;
        }
    }
}

TEST(SettingsGroup, HeightsForEachWidthFollowTheRows) {
    // Wrapping rows, so each width has its own height; the group is measured at two widths
    // (as a scroll area measures it), then rows change. A change reaches the group's height in
    // a few turns of the event loop, a level of widgets each, as Qt lays out.
    auto settle = [] {
        // Four turns cover the widget levels a change passes through before it reaches the group.
        for (int turn = 0; turn < 4; ++turn)
            QApplication::processEvents();
    };
    auto wrapping = [](const QString& text) {
        auto* label = new QLabel(text);
        // The size policy first: word wrap adds height-for-width to it.
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        label->setWordWrap(true);
        return label;
    };
    auto texts = [](int count) {
        QStringList result;
        for (int index = 0; index < count; ++index)
            result << QStringLiteral("Row %1 has a text that wraps at the narrower width").arg(index);
        return result;
    };
    // Forty rows are used, so that rows near the start (3) and past the middle (34) are both
    // exercised.
    QStringList shown = texts(40);
    SettingsGroup group(QStringLiteral("many"));
    std::vector<QLabel*> labels;
    for (const QString& text : shown) {
        labels.push_back(wrapping(text));
        group.addRow(labels.back());
    }
    // 240 is narrow enough to wrap every row text and 600 is not, so the pair differs.
    auto heights = [](const SettingsGroup& measured) {
        return std::pair{measured.heightForWidth(240), measured.heightForWidth(600)};
    };
    // Builds a new group with the given texts, hiding frame `hidden` (-1 hides none), and returns
    // its heights as the reference the changed group must match.
    auto fresh = [&](const QStringList& rows, int hidden) {
        SettingsGroup other(QStringLiteral("many"));
        for (int index = 0; index < rows.size(); ++index) {
            other.addRow(wrapping(rows[index]));
            if (index == hidden)
                other.rowFrame(index)->hide();
        }
        return heights(other);
    };
    layOut(group, 600);
    const auto before = heights(group);
    // Wrapping at 240 adds lines, so the narrow height must be the larger.
    EXPECT_GT(before.first, before.second);
    EXPECT_EQ(before, fresh(shown, -1));

    // A row near the start and one past the middle take much longer texts.
    for (const int index : {3, 34}) {
        shown[index] = QString(QStringLiteral("A much longer text than before, ")).repeated(6);
        // The text changes on a label already inside the group, so the group must notice a child's
        // height change without any addRow call.
        labels[static_cast<std::size_t>(index)]->setText(shown[index]);
    }
    settle();
    const auto longer = heights(group);
    EXPECT_GT(longer.first, before.first);
    EXPECT_EQ(longer, fresh(shown, -1));

    // A hidden row no longer counts; shown again, it does.
    group.rowFrame(5)->hide();
    settle();
    EXPECT_EQ(heights(group), fresh(shown, 5));
    group.rowFrame(5)->show();
    settle();
    // Once shown again, the heights return exactly to those measured before the frame was hidden.
    EXPECT_EQ(heights(group), longer);
}

// A hidden row (a note with nothing to say) takes no place in its card: the card is as high
// as one made of the rows shown, with separators between those alone; shown again, the row
// takes its place back.
TEST(SettingsGroup, HiddenRowsTakeNoPlaceAndNoSeparator) {
    auto settle = [] {
        for (int turn = 0; turn < 4; ++turn)
            QApplication::processEvents();
    };
    const QStringList texts{QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")};
    // The group a user sees with these rows only.
    auto heightOf = [&](const std::vector<bool>& hidden) {
        SettingsGroup only(QStringLiteral("rows"));
        for (int index = 0; index < texts.size(); ++index)
            if (!hidden[static_cast<std::size_t>(index)])
                only.addRow(fixedLabel(texts[index]));
        layOut(only, 400);
        return only.height();
    };
    struct Case {
        std::vector<bool> hidden;
        bool hiddenBeforeAdding;
    };
    // Each pattern is tried with labels hidden before addRow and after layout, except two hidden
    // rows, which is tried only before.
    const Case cases[] = {
        {{false, true, false}, true},  {{true, false, false}, true}, {{false, false, true}, true},
        {{true, true, false}, true},   {{false, true, false}, false}, {{true, false, false}, false},
        {{false, false, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.hidden) + (c.hiddenBeforeAdding ? " before" : " after"));
        SettingsGroup group(QStringLiteral("rows"));
        std::vector<QLabel*> rows;
        for (int index = 0; index < texts.size(); ++index) {
            rows.push_back(fixedLabel(texts[index]));
            if (c.hiddenBeforeAdding && c.hidden[static_cast<std::size_t>(index)])
                rows.back()->hide();
            group.addRow(rows.back());
        }
        layOut(group, 400);
        // Hiding after layout checks that the group reacts to a row hidden once it is already
        // placed.
        if (!c.hiddenBeforeAdding)
            for (std::size_t index = 0; index < rows.size(); ++index)
                if (c.hidden[index])
                    rows[index]->hide();
        settle();
        // Resizing to the new height-for-width makes the group's own height follow its rows, as a
        // layout above it would.
        group.resize(400, group.heightForWidth(400));
        settle();

        std::vector<const QWidget*> shownFrames;
        for (int index = 0; index < group.rowCount(); ++index) {
            // A frame is visible exactly when its label was not hidden.
            EXPECT_EQ(group.rowFrame(index)->isVisible(), !c.hidden[static_cast<std::size_t>(index)]) << index;
            if (group.rowFrame(index)->isVisible())
                shownFrames.push_back(group.rowFrame(index));
        }
        EXPECT_EQ(group.height(), heightOf(c.hidden));
        const auto lines = group.separatorLines();
        // With k rows shown there are k - 1 separators, each lying on a shown frame's top.
        ASSERT_EQ(lines.size() + 1, shownFrames.size());
        for (std::size_t index = 0; index < lines.size(); ++index)
            EXPECT_EQ(lines[index].y1(), shownFrames[index + 1]->mapTo(&group, QPoint(0, 0)).y());
        // The first row shown has no separator and the card's padding.
        EXPECT_EQ(shownFrames.front()->findChild<QLabel*>()->geometry().top(), 8);

        // Showing every label again must restore the three-row height and both separators.
        for (QLabel* row : rows)
            row->show();
        settle();
        group.resize(400, group.heightForWidth(400));
        settle();
        EXPECT_EQ(group.height(), heightOf({false, false, false}));
        EXPECT_EQ(group.separatorLines().size(), 2u);
    }
}

TEST(SettingsRow, StacksWhenLabelAndControlsDoNotFit) {
    SettingsRow row(QStringLiteral("App updates"), QStringLiteral("A detail under the title."));
    auto* button = new QPushButton(QStringLiteral("Check for Updates\u2026"));
    button->setFixedWidth(150);
    row.addControl(button);
    // With a control hint W, fits = 234 + W. At fits - 1 the row stacks, and at exactly fits it
    // goes back to side by side, so the threshold is inclusive.
    const int fits = 220 + 14 + row.controls()->sizeHint().width();

    struct Step {
        int width;
        RowArrangement expected;
    };
    // The order goes wide, then one point too narrow, then exact, which also checks the change
    // from stacked back to side by side.
    for (const Step step : {Step{fits + 100, RowArrangement::sideBySide}, Step{fits - 1, RowArrangement::stacked},
                            Step{fits, RowArrangement::sideBySide}}) {
        layOut(row, step.width);
        EXPECT_EQ(row.arrangement(), step.expected) << step.width;
        // The label column is the title label's parent, the widget holding the title and detail.
        const QRect label = row.titleLabel()->parentWidget()->geometry();
        const QRect controls = row.controls()->geometry();
        if (step.expected == RowArrangement::sideBySide) {
            EXPECT_GE(label.width(), 220);
            EXPECT_EQ(controls.right(), row.width() - 1) << "controls sit at the trailing edge";
        } else {
            EXPECT_EQ(controls.left(), 0) << "controls are leading-aligned under the label";
            // When stacked, the controls start 6 below the label column's last pixel row.
            EXPECT_EQ(controls.top(), label.bottom() + 1 + 6);
        }
    }
}

TEST(SettingsRow, ShowsADetailOnlyWhenThereIsOneAndKeepsItsMinimumHeight) {
    // An absent detail, an empty one and a non-empty one; only the last gets a detail label.
    for (const std::optional<QString>& detail :
         {std::optional<QString>(), std::optional<QString>(QString()), std::optional<QString>(QStringLiteral("d"))}) {
        SettingsRow row(QStringLiteral("Title"), detail);
        layOut(row, 500);
        EXPECT_EQ(row.detailLabel() != nullptr, detail && !detail->isEmpty());
        // Whatever the detail, the row keeps a minimum height of 28.
        EXPECT_GE(row.height(), 28);
    }
}

// A row's label column is centred on its controls, its detail 2 under its title, and no part
// is higher than what it shows: with or without a detail, beside a switch, a button, a picker
// or a value, at any width the row stays side by side.
TEST(SettingsRow, TitleAndDetailSitOnTheControlsCentreLine) {
    using Make = std::function<QWidget*()>;
    // Four control kinds with different heights: a switch, a button, a picker with one item and a
    // single-line value text.
    const std::pair<const char*, Make> controls[] = {
        {"switch", [] { return settingsSwitch(QStringLiteral("On"), QStringLiteral("switch")); }},
        {"button", [] { return settingsButton(QStringLiteral("Check for Updates\u2026"), false, QStringLiteral("b")); }},
        {"picker",
         [] {
             auto* picker = settingsPicker(QStringLiteral("Pick"), QStringLiteral("picker"));
             picker->addItem(QStringLiteral("While a window is open"));
             return picker;
         }},
        {"value",
         [] {
             auto* value = new SettingsText(QStringLiteral("80%"), SettingsTheme::sans(13), DesignPalette::ink());
             value->setWordWrap(false);
             return value;
         }},
    };
    // No detail, a one-line detail and one long enough to wrap at both widths.
    const std::optional<QString> details[] = {
        std::nullopt,
        QStringLiteral("Ends all holds and pauses automation."),
        QStringLiteral("Restores the holds that were running when you switched away, with their original deadlines, "
                       "and re-checks triggers. Closed-lid is never restored."),
    };
    // 4 controls × 3 details × 2 widths make 24 rows, all expected side by side.
    for (const auto& [kind, make] : controls)
        for (const auto& detail : details)
            for (const int width : {520, 900}) {
                SCOPED_TRACE(std::string(kind) + ", " + detail.value_or(QStringLiteral("no detail")).left(12).toStdString() +
                             ", " + std::to_string(width));
                SettingsRow row(QStringLiteral("Stop when the Mac sleeps"), detail);
                QWidget* control = make();
                row.addControl(control);
                layOut(row, width);
                ASSERT_EQ(row.arrangement(), RowArrangement::sideBySide);
                const QLabel* title = row.titleLabel();
                const QWidget* labels = title->parentWidget();
                // Centres are taken in row coordinates as doubles, so that odd heights halve
                // exactly.
                const auto centre = [&row](const QWidget* widget) {
                    return widget->mapTo(&row, QPoint(0, 0)).y() + widget->height() / 2.0;
                };
                // The label column and the control may differ in centre by at most one point.
                EXPECT_LE(std::abs(centre(labels) - centre(control)), 1.0);
                EXPECT_EQ(title->height(), title->heightForWidth(title->width()));
                if (const QLabel* shown = row.detailLabel()) {
                    EXPECT_EQ(shown->y() - (title->y() + title->height()), 2);
                    EXPECT_EQ(shown->height(), shown->heightForWidth(shown->width()));
                    // With a detail, the label column is exactly title + 2 + detail, with no extra
                    // band.
                    EXPECT_EQ(labels->height(), title->height() + 2 + shown->height());
                } else {
                    EXPECT_LE(std::abs(centre(title) - centre(control)), 1.0);
                    EXPECT_EQ(labels->height(), title->height());
                }
                // The row is as high as its taller part, but never lower than 28.
                EXPECT_EQ(row.height(), std::max({28, labels->height(), row.controls()->height()}));
            }
}

TEST(SettingsNote, WrapsPlainTextInItsTone) {
    // The markup-like text must show literally, and be long enough to need at least two lines at
    // 160.
    SettingsNote note(QStringLiteral("<b>not bold</b> and a sentence long enough to need a second line at this width"),
                      DesignPalette::danger());
    layOut(note, 160);
    EXPECT_EQ(note.textFormat(), Qt::PlainText);
    EXPECT_TRUE(note.wordWrap());
    // fontMetrics().height() * 2 - 1 means the note is at least two lines high.
    EXPECT_GT(note.height(), note.fontMetrics().height() * 2 - 1);
    // The danger tone is resolved to a concrete colour before it is compared with the palette's
    // WindowText.
    EXPECT_EQ(note.palette().color(QPalette::WindowText), DesignPalette::danger().resolve());
}
