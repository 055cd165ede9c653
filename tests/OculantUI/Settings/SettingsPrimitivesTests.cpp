#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsRow.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace oculant;
using oculant::SettingsLayout::RowArrangement;

namespace {

QLabel* fixedLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

void layOut(QWidget& widget, int width) {
    widget.resize(width, widget.heightForWidth(width) > 0 ? widget.heightForWidth(width) : widget.sizeHint().height());
    widget.show();
    QApplication::processEvents();
}

} // namespace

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
        SCOPED_TRACE(c.rows);

        EXPECT_EQ(group.eyebrowLabel()->text().toStdString(), "lower case eyebrow");
        EXPECT_EQ(group.footerLabel() != nullptr, c.footer);
        const auto lines = group.separatorLines();
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.rows - 1));
        for (std::size_t index = 0; index < lines.size(); ++index) {
            const QWidget* frame = group.rowFrame(static_cast<int>(index) + 1);
            EXPECT_EQ(lines[index].y1(), frame->mapTo(&group, QPoint(0, 0)).y());
            EXPECT_EQ(lines[index].x1(), 12);
            EXPECT_EQ(lines[index].x2(), group.width() - 13);
            // The row below a separator has one more point above it.
            EXPECT_EQ(rows[index + 1]->geometry().top(), 9);
        }
        EXPECT_EQ(rows[0]->geometry().top(), 8);
        for (int index = 0; index < c.rows; ++index) {
            const int frameWidth = group.rowFrame(index)->width();
            if (c.rows == 1)
                EXPECT_LT(frameWidth, group.width()) << "a lone row keeps its own width";
            else
                EXPECT_EQ(frameWidth, group.width()) << "rows are stretched to the card";
        }
        if (c.footer) {
            const QLabel* footer = group.footerLabel();
            EXPECT_EQ(footer->margin(), 12);
            const QWidget* last = group.rowFrame(c.rows - 1);
            EXPECT_GE(footer->geometry().top(), last->mapTo(&group, last->rect().bottomLeft()).y());
            EXPECT_EQ(footer->geometry().bottom(), group.height() - 1);
        }
    }
}

// A long group keeps its rows in blocks: rows taken out across them leave the rest in order,
// separated where they are, and no empty block behind.
TEST(SettingsGroup, LongGroupsKeepTheirRowsInOrderAcrossBlocks) {
    SettingsGroup group(QStringLiteral("many"));
    for (int index = 0; index < 70; ++index)
        group.addRow(fixedLabel(QStringLiteral("Row %1").arg(index)));
    for (int taken = 0; taken < SettingsGroup::rowsPerBlock; ++taken)
        group.removeRow(SettingsGroup::rowsPerBlock); // the whole second block
    group.removeRow(0);
    group.addRow(fixedLabel(QStringLiteral("Row 70")));
    layOut(group, 400);

    std::vector<int> expected;
    for (int index = 1; index < SettingsGroup::rowsPerBlock; ++index)
        expected.push_back(index);
    for (int index = 2 * SettingsGroup::rowsPerBlock; index <= 70; ++index)
        expected.push_back(index);
    ASSERT_EQ(group.rowCount(), static_cast<int>(expected.size()));
    EXPECT_EQ(
        group.findChildren<QWidget*>(QStringLiteral("settingsGroupBlock"), Qt::FindDirectChildrenOnly).size(),
        2);
    const auto lines = group.separatorLines();
    ASSERT_EQ(lines.size(), expected.size() - 1);
    int previousBottom = -1;
    for (int index = 0; index < group.rowCount(); ++index) {
        const QWidget* frame = group.rowFrame(index);
        const int top = frame->mapTo(&group, QPoint(0, 0)).y();
        EXPECT_GT(top, previousBottom) << index;
        previousBottom = frame->mapTo(&group, frame->rect().bottomLeft()).y();
        EXPECT_EQ(frame->findChild<QLabel*>()->text(), QStringLiteral("Row %1").arg(expected[index]));
        EXPECT_EQ(frame->width(), group.width()) << index;
        if (index > 0) {
            EXPECT_EQ(lines[static_cast<std::size_t>(index) - 1].y1(), top) << index;
        }
    }
}

TEST(SettingsRow, StacksWhenLabelAndControlsDoNotFit) {
    SettingsRow row(QStringLiteral("App updates"), QStringLiteral("A detail under the title."));
    auto* button = new QPushButton(QStringLiteral("Check for Updates\u2026"));
    button->setFixedWidth(150);
    row.addControl(button);
    const int fits = 220 + 14 + row.controls()->sizeHint().width();

    struct Step {
        int width;
        RowArrangement expected;
    };
    for (const Step step : {Step{fits + 100, RowArrangement::sideBySide}, Step{fits - 1, RowArrangement::stacked},
                            Step{fits, RowArrangement::sideBySide}}) {
        layOut(row, step.width);
        EXPECT_EQ(row.arrangement(), step.expected) << step.width;
        const QRect label = row.titleLabel()->parentWidget()->geometry();
        const QRect controls = row.controls()->geometry();
        if (step.expected == RowArrangement::sideBySide) {
            EXPECT_GE(label.width(), 220);
            EXPECT_EQ(controls.right(), row.width() - 1) << "controls sit at the trailing edge";
        } else {
            EXPECT_EQ(controls.left(), 0) << "controls are leading-aligned under the label";
            EXPECT_EQ(controls.top(), label.bottom() + 1 + 6);
        }
    }
}

TEST(SettingsRow, ShowsADetailOnlyWhenThereIsOneAndKeepsItsMinimumHeight) {
    for (const std::optional<QString>& detail :
         {std::optional<QString>(), std::optional<QString>(QString()), std::optional<QString>(QStringLiteral("d"))}) {
        SettingsRow row(QStringLiteral("Title"), detail);
        layOut(row, 500);
        EXPECT_EQ(row.detailLabel() != nullptr, detail && !detail->isEmpty());
        EXPECT_GE(row.height(), 28);
    }
}

TEST(SettingsNote, WrapsPlainTextInItsTone) {
    SettingsNote note(QStringLiteral("<b>not bold</b> and a sentence long enough to need a second line at this width"),
                      DesignPalette::danger());
    layOut(note, 160);
    EXPECT_EQ(note.textFormat(), Qt::PlainText);
    EXPECT_TRUE(note.wordWrap());
    EXPECT_GT(note.height(), note.fontMetrics().height() * 2 - 1);
    EXPECT_EQ(note.palette().color(QPalette::WindowText), DesignPalette::danger().resolve());
}
