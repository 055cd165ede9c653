#pragma once

#include <cstddef>
#include <vector>

namespace oculant {

// The measures of the settings page primitives (groups, rows, notes), in points, and the two
// layout decisions they make. The widgets follow these; tests check them without widgets.
namespace SettingsLayout {

// A row: the label column is at least this wide beside the controls, this far from them.
inline constexpr int labelMinimumWidth = 220;
inline constexpr int labelControlsSpacing = 14;
inline constexpr int stackedSpacing = 6;
inline constexpr int labelLineSpacing = 2;
inline constexpr int controlsSpacing = 8;
inline constexpr int rowMinimumHeight = 28;
// A group: its eyebrow, rows and footer.
inline constexpr int groupPaddingH = 12;
inline constexpr int eyebrowPaddingV = 9;
inline constexpr int rowPaddingV = 8;
inline constexpr int footerPadding = 12;
inline constexpr int separatorInset = 12;
inline constexpr int cornerRadius = 4;

// The page's column (its title, notes and groups) is no wider than this: in a wide window it
// stays centred, so that a row's controls stay near its title.
inline constexpr int contentMaximumWidth = 720;

enum class RowArrangement { sideBySide, stacked };

// Side by side whenever the label column's minimum, the spacing and the controls' preferred
// width fit in `availableWidth`; stacked (label above controls) otherwise.
RowArrangement rowArrangement(int availableWidth, int controlsWidth);

// How each of a group's rows is placed.
struct RowPlacement {
    // A hairline over the row's top edge (inset from both sides) and one more point above it.
    bool separatorAbove = false;
    // Stretched to the card's full width; a lone row keeps its own width.
    bool stretched = false;
    friend bool operator==(const RowPlacement&, const RowPlacement&) = default;
};
std::vector<RowPlacement> groupRows(std::size_t rowCount);

} // namespace SettingsLayout

} // namespace oculant
