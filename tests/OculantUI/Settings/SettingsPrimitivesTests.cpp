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
            EXPECT_EQ(lines[index].y1(), frame->geometry().top());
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
            EXPECT_GE(footer->geometry().top(), group.rowFrame(c.rows - 1)->geometry().bottom());
            EXPECT_EQ(footer->geometry().bottom(), group.height() - 1);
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
