/*
 * Ties page controls to AppSettings. Every change copies the model's whole settings, edits the
 * copy and passes it to settingsChanges().setSettings. A control shows a value through its getter,
 * so a refused change is undone when the page shows the stored values again.
 */
#include "OculantUI/Settings/SettingsBinding.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsRow.h"

namespace oculant {

SettingsRow* addSettingsRow(SettingsGroup& group, const QString& title, const QString& detail,
                            std::initializer_list<QWidget*> controls) {
    // An empty detail gives a row with no detail line.
    auto* row = new SettingsRow(title, detail.isEmpty() ? std::nullopt : std::optional<QString>(detail));
    for (QWidget* control : controls) {
        // Only check boxes get the detail as their accessible description; other controls are
        // added unchanged.
        if (!detail.isEmpty() && qobject_cast<QCheckBox*>(control))
            control->setAccessibleDescription(detail);
        row->addControl(control);
    }
    group.addRow(row);
    return row;
}

void changeSettings(const std::weak_ptr<AppModel>& model, const std::function<void(AppSettings&)>& change) {
    // Wraps the change in a predicate that always answers true, so the copy is always written.
    changeSettingsIf(model, [&change](AppSettings& settings) {
        change(settings);
        return true;
    });
}

void changeSettingsIf(const std::weak_ptr<AppModel>& model, const std::function<bool(AppSettings&)>& change) {
    const auto target = model.lock();
    // With the model gone, the change is dropped without running.
    if (!target)
        return;
    // The edit works on a copy; nothing reaches the model unless the predicate answers true.
    AppSettings settings = target->settings();
    if (change(settings))
        target->settingsChanges().setSettings(settings);
}

BoundSwitch bindSwitch(std::weak_ptr<AppModel> model, const QString& name, const QString& objectName,
                       std::function<bool(const AppSettings&)> get, std::function<void(AppSettings&, bool)> set) {
    BoundSwitch bound{settingsSwitch(name, objectName), std::move(get)};
    // Connected to clicked, which only the user fires. The control is the context object, so the
    // connection ends with it. The model is captured as a weak pointer.
    QObject::connect(bound.control, &QCheckBox::clicked, bound.control, [model, set = std::move(set)](bool on) {
        changeSettings(model, [&](AppSettings& settings) { set(settings, on); });
    });
    return bound;
}

BoundSwitch bindSwitch(std::weak_ptr<AppModel> model, const QString& name, const QString& objectName,
                       bool AppSettings::*field) {
    // The getter and setter read and write the one bool member through the member pointer.
    return bindSwitch(
        std::move(model), name, objectName, [field](const AppSettings& settings) { return settings.*field; },
        [field](AppSettings& settings, bool on) { settings.*field = on; });
}

} // namespace oculant
