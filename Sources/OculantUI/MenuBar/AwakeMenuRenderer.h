#pragma once

#include "OculantModel/Menu/MenuSpec.h"

#include <QString>
#include <cstddef>
#include <string>

class QFont;
class QMenu;
class QWidget;

namespace oculant {

// A menu title as Qt shows it: one line whose control and direction characters show inertly
// (inertText), and "&" doubled, so that a label never turns into a mnemonic, a shortcut column or
// a reordering of the text after it.
QString menuTitle(const std::string& text);
// The widest a menu row's title is drawn in `font`: fifty average characters of it.
int menuTitleWidth(const QFont& font);
// A menu title no wider than menuTitleWidth(font), then "&" doubled. A longer text that holds a
// name (the `nameLength` bytes from `nameStart`) keeps the fixed text before and after it and
// loses the name's end to an ellipsis, since a name's start is what tells it apart ("Stop
// Nightly integr… (1h 59m left)"); a text without one, or whose fixed text alone is too wide,
// loses its own end. The name is shortened as though the fixed text were at least
// `fixedAtLeast` wide, so that rows carrying one name with fixed texts of different widths cut it
// in the same place. Shown inertly, as above.
QString menuTitle(const std::string& text, const QFont& font, std::size_t nameStart = 0, std::size_t nameLength = 0,
                  int fixedAtLeast = 0);
// A tooltip that shows `text` exactly as it stands, markup and all.
QString plainToolTip(const std::string& text);

// Builds a QMenu from a menu's rows, one QAction per row in order (submenus likewise). The menu
// keeps copies of the rows' actions; the caller owns it. A row whose title had to be shortened
// has the whole title as its tooltip.
QMenu* renderMenu(const MenuSpec& menu, QWidget* parent = nullptr);
// Brings a rendered menu's top-level rows in line with `menu` (titles, enabled and check
// states); rows are matched by position.
void refreshRenderedMenu(QMenu& rendered, const MenuSpec& menu);

} // namespace oculant
