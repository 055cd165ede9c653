/*
 * Decides whether a settings row puts its label beside its controls, and how each row of a group
 * is separated and stretched.
 */
#include "OculantModel/Settings/SettingsLayout.h"

namespace oculant::SettingsLayout {

RowArrangement rowArrangement(int availableWidth, int controlsWidth) {
    // With 200 points of controls, 434 fits side by side and 433 stacks.
    return availableWidth >= labelMinimumWidth + labelControlsSpacing + controlsWidth ? RowArrangement::sideBySide
                                                                                      : RowArrangement::stacked;
}

std::vector<RowPlacement> groupRows(std::size_t rowCount) {
    std::vector<RowPlacement> placements;
    for (std::size_t index = 0; index < rowCount; ++index)
        placements.push_back({.separatorAbove = index > 0, .stretched = rowCount >= 2});
    return placements;
}

} // namespace oculant::SettingsLayout
