/*
 * Builds the Why Awake page entirely in its constructor. The data comes from the reasons passed in
 * and from an InspectorContent made with the given read function, which is opened once with those
 * reasons. The reasons group appears only when the content reports reasons. The assertions group
 * is always added, showing one row per assertion, or a note row when there are none. Entries
 * flagged as the application's own get a small text mark as their row's control. Nothing here
 * changes the layout after construction.
 */
#include "OculantUI/Settings/InspectorPage.h"

#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QVBoxLayout>

namespace oculant {

InspectorPage::InspectorPage(std::vector<std::string> reasons, InspectorContent::Read read,
                                       QWidget* parent)
    : SettingsPageView(parent), m_reasons(std::move(reasons)), m_inspector(std::move(read)) {
    setObjectName(QStringLiteral("inspectorPage"));
    // open runs before any reads of reasons() or rows() below, and it is passed the stored member
    // copy of the reasons.
    m_inspector.open(m_reasons);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    // This checks the content's reasons, not m_reasons, so what open produced decides whether the
    // group exists; an empty list leaves the group out entirely.
    if (!m_inspector.reasons().empty()) {
        auto* group = new SettingsGroup(QString::fromUtf8(InspectorContent::reasonsEyebrow), std::nullopt, this);
        group->setObjectName(QStringLiteral("inspectorReasons"));
        // Each reason is a row like the assertions below it, its label in the same ink: a live
        // reason, not a remark about one.
        for (const auto& reason : m_inspector.reasons()) {
            auto* row = new SettingsRow(QString::fromStdString(reason.label));
            row->setObjectName(QStringLiteral("inspectorReason"));
            group->addRow(row);
        }
        layout->addWidget(group);
    }

    auto* assertions = new SettingsGroup(QString::fromUtf8(InspectorContent::assertionsEyebrow), std::nullopt, this);
    assertions->setObjectName(QStringLiteral("inspectorAssertions"));
    for (const auto& row : m_inspector.rows()) {
        // The title and the detail are both derived from the entry by InspectorContent.
        auto* shown = new SettingsRow(QString::fromStdString(InspectorContent::title(row.entry)),
                                      QString::fromStdString(InspectorContent::detail(row.entry)));
        shown->setObjectName(QStringLiteral("inspectorAssertion"));
        // The mark does not wrap, so it stays on one line beside the row's label.
        if (row.entry.ours) {
            auto* mark = new SettingsText(QString::fromUtf8(InspectorContent::oursMark),
                                          SettingsTheme::sans(13), DesignPalette::ink2());
            mark->setObjectName(QStringLiteral("inspectorOurs"));
            mark->setWordWrap(false);
            shown->addControl(mark);
        }
        assertions->addRow(shown);
    }
    // With no assertions, a note row fills the group so the group's heading does not stand over
    // nothing.
    if (m_inspector.rows().empty()) {
        auto* none = new SettingsNote(QString::fromUtf8(InspectorContent::noAssertions), DesignPalette::ink2());
        none->setObjectName(QStringLiteral("inspectorNoAssertions"));
        assertions->addRow(none);
    }
    layout->addWidget(assertions);

    auto* explanation = new SettingsNote(QString::fromUtf8(InspectorContent::explanation), DesignPalette::ink2(), this);
    explanation->setObjectName(QStringLiteral("inspectorExplanation"));
    layout->addWidget(explanation);
}

} // namespace oculant
