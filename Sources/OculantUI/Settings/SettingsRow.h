#pragma once

#include "OculantModel/Settings/SettingsLayout.h"

#include <QWidget>
#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;

namespace oculant {

// One labelled row of a settings page: a title, an optional detail under it, and trailing
// controls. Side by side while the label column (at least 220) and the controls fit; stacked,
// label above controls, when narrower. The arrangement is decided for every width it is given.
class SettingsRow final : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString& title, const std::optional<QString>& detail = std::nullopt, QWidget* parent = nullptr);

    // Adds a trailing control (8 apart, in order). The row takes ownership.
    void addControl(QWidget* control);
    // New texts for a row that stays: an empty detail hides its line.
    void setTitle(const QString& title);
    void setDetail(const QString& detail);
    SettingsLayout::RowArrangement arrangement() const { return m_arrangement; }
    QLabel* titleLabel() const { return m_title; }
    // Nothing while the detail is absent or empty.
    QLabel* detailLabel() const;
    QWidget* controls() const { return m_controls; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange(int width);

    QBoxLayout* m_layout = nullptr;
    QWidget* m_labelColumn = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    QWidget* m_controls = nullptr;
    QHBoxLayout* m_controlsLayout = nullptr;
    SettingsLayout::RowArrangement m_arrangement = SettingsLayout::RowArrangement::sideBySide;
};

} // namespace oculant
