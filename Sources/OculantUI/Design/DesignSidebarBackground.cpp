/*
 * A sidebar backdrop widget that fills itself with the system window colour when solid and paints
 * nothing otherwise.
 */
#include "OculantUI/Design/DesignSidebarBackground.h"

#include "OculantUI/Design/DesignPalette.h"

#include <QPainter>

namespace oculant {

DesignSidebarBackground::DesignSidebarBackground(bool solid, QWidget* parent) : QWidget(parent), m_solid(solid) {
    setObjectName("designSidebarBackground");
    // Without auto-fill, Qt paints nothing beneath the widget, so a non-solid sidebar stays
    // transparent.
    setAutoFillBackground(false);
}

void DesignSidebarBackground::paintEvent(QPaintEvent*) {
    if (!m_solid)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), DesignPalette::sideBase().resolve());
}

} // namespace oculant
