#pragma once

#include "OculantModel/Settings/OverviewContent.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;

namespace oculant {

class SettingsRow;

// The rows of a long list of holds, each a title, a detail and a Stop button, separated by the
// group's hairlines. A title (the hold's label) wraps onto as many lines as it needs, as on the
// other pages; the detail stays on one line, shortened where it must be. The list works out
// each row's height from its title's measure alone, without laying a row out, and only the rows
// in the visible part of the enclosing scroll area are made as widgets, placed by hand and given
// other rows' texts as the view scrolls. A list that is not shown makes no row at all.
class HoldRowList final : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void(const OverviewContent::Row&)>;

    explicit HoldRowList(Action action, QWidget* parent = nullptr);

    // The rows to show, in order.
    void setRows(const std::vector<OverviewContent::Row>& rows);
    const std::vector<OverviewContent::Row>& rows() const { return m_rows; }
    // The index of each row made as a widget, and that widget, in order.
    std::vector<std::pair<std::size_t, SettingsRow*>> madeRows() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Slot {
        SettingsRow* widget = nullptr;
        QPushButton* button = nullptr;
        std::optional<std::size_t> index;
        OverviewContent::Row shown;
    };

    // Each row's top at `width`, and after them where the last row's bottom would be followed
    // by the next row's top; worked out again only for a new width or new titles.
    const std::vector<int>& tops(int width) const;
    // The height of the row at `index` at `width`.
    int rowHeight(int width, std::size_t index) const;
    // The height of the row at `index` at `width`: exact for a title that fits its line or was
    // laid out at this width, else from the title's width in lines of the label's width.
    int measureRow(int width, std::size_t index) const;
    // Lays out the wrapped titles of the rows [first, first + count) at `width` that were
    // only estimated; true when one of them differs from its estimate.
    bool measureExactly(int width, std::size_t first, std::size_t count);
    // The width the row's title gets at `width`.
    int labelWidth(int width) const;
    // The part of the list in view, in its own coordinates; empty while it is not shown.
    QRect visibleBand() const;
    void watchScrollArea();
    // Makes, places and fills the rows in view, and lets go of the others.
    void place();
    void placeSoon();
    Slot makeSlot(std::size_t position);
    void show(Slot& slot, const OverviewContent::Row& row);

    Action m_action;
    std::vector<OverviewContent::Row> m_rows;
    std::vector<Slot> m_slots;
    // A row never shown, asked for the height of a one-line title, the detail and the button.
    SettingsRow* m_measure = nullptr;
    // A wrapping title never shown, asked for the height of a title longer than its line.
    QLabel* m_titleMeasure = nullptr;
    mutable int m_topsWidth = -1;
    mutable std::vector<int> m_tops;
    // Each row's title's width on one line, measured once per title.
    mutable std::vector<int> m_advances;
    // The titles laid out at `m_exactWidth` (the label's width), and their heights.
    mutable int m_exactWidth = -1;
    mutable std::unordered_map<std::string, int> m_exactHeights;
    QScrollArea* m_scrollArea = nullptr;
    bool m_placeQueued = false;
    std::size_t m_first = 0;
};

} // namespace oculant
