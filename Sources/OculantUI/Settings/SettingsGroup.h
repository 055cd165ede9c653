#pragma once

#include "OculantModel/Settings/SettingsLayout.h"

#include <QLine>
#include <QWidget>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace oculant {

// A card of a settings page: the eyebrow heading as given (its case unchanged), a rule, the rows
// separated by inset hairlines, and an optional footer. A lone row keeps its own width; two or
// more are stretched to the card's width.
class SettingsGroup final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsGroup(const QString& eyebrow, const std::optional<QString>& footer = std::nullopt,
                           QWidget* parent = nullptr);

    // Adds one row (any widget); the group takes ownership. While the row is hidden it takes
    // no place in the card: no padding, no separator.
    void addRow(QWidget* row);
    // Takes row `index` out and deletes it.
    void removeRow(int index);
    int rowCount() const { return static_cast<int>(m_rows.size()); }
    // The frame that holds row `index` (its padding and separator space included).
    QWidget* rowFrame(int index) const { return m_rows.at(static_cast<std::size_t>(index)); }
    QLabel* eyebrowLabel() const { return m_eyebrow; }
    QLabel* footerLabel() const { return m_footer; }
    // The hairlines drawn between the rows shown, in the group's coordinates.
    std::vector<QLine> separatorLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // How each row is placed among the rows shown; nothing for a hidden row.
    std::vector<std::optional<SettingsLayout::RowPlacement>> placements() const;
    void placeRows();

    QLabel* m_eyebrow = nullptr;
    QLabel* m_footer = nullptr;
    QWidget* m_rowsColumn = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    std::vector<QWidget*> m_rows;
};

} // namespace oculant
