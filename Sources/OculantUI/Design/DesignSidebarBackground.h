#pragma once

#include <QWidget>

namespace oculant {

// Paints the settings sidebar: the system window colour (`sideBase`) when solid, nothing at
// all otherwise, so that the window's own background shows through.
class DesignSidebarBackground : public QWidget {
public:
    explicit DesignSidebarBackground(bool solid, QWidget* parent = nullptr);

    bool solid() const { return m_solid; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_solid;
};

} // namespace oculant
