#pragma once

#include <QWidget>

namespace oculant {

// A page of the settings window as the content frame embeds it: made afresh whenever the page
// area's identity changes, and told to read the model again after every change.
class SettingsPageView : public QWidget {
public:
    using QWidget::QWidget;
    virtual void refresh() = 0;
};

} // namespace oculant
