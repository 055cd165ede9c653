#pragma once

#include "OculantModel/Settings/PickerItems.h"
#include "OculantUI/Settings/SettingsControls.h"

#include <QCheckBox>
#include <QComboBox>

#include <functional>
#include <initializer_list>
#include <memory>

namespace oculant {

class AppModel;
class SettingsGroup;
class SettingsRow;
struct AppSettings;

// Adds a row of `group` with `controls` in order; a switch among them carries the detail as its
// accessibility hint.
SettingsRow* addSettingsRow(SettingsGroup& group, const QString& title, const QString& detail,
                            std::initializer_list<QWidget*> controls);

// Writes a changed copy of the whole settings through the model's setter, which saves and
// announces it (or keeps the old settings and says why). Pages show the stored values again at
// the change notice, so a refused change springs back.
void changeSettings(const std::weak_ptr<AppModel>& model, const std::function<void(AppSettings&)>& change);
// The same for a change that may find nothing to change (it answers false): then nothing is written.
void changeSettingsIf(const std::weak_ptr<AppModel>& model, const std::function<bool(AppSettings&)>& change);

// A switch over one value of the settings.
struct BoundSwitch {
    QCheckBox* control = nullptr;
    std::function<bool(const AppSettings&)> get;
    void show(const AppSettings& settings, bool enabled = true) const { showSwitch(control, get(settings), enabled); }
};
BoundSwitch bindSwitch(std::weak_ptr<AppModel> model, const QString& name, const QString& objectName,
                       std::function<bool(const AppSettings&)> get, std::function<void(AppSettings&, bool)> set);
BoundSwitch bindSwitch(std::weak_ptr<AppModel> model, const QString& name, const QString& objectName,
                       bool AppSettings::*field);

// A picker over one field of the settings; its items may depend on the settings.
template <typename Value> struct BoundPicker {
    QComboBox* control = nullptr;
    std::function<PickerItems<Value>(const AppSettings&)> items;
    Value AppSettings::*field = nullptr;
    void show(const AppSettings& settings, bool enabled = true) const {
        const auto list = items(settings);
        showPicker(control, pickerTitles(list), pickerIndex(list, settings.*field), enabled);
    }
};

// `member` is a field of the settings or of a part of them.
template <typename Value, typename Owner>
BoundPicker<Value> bindPicker(std::weak_ptr<AppModel> model, const QString& name, const QString& objectName,
                              std::function<PickerItems<Value>(const AppSettings&)> items, Value Owner::*member) {
    Value AppSettings::*field = member;
    BoundPicker<Value> bound{settingsPicker(name, objectName), std::move(items), field};
    QObject::connect(bound.control, &QComboBox::activated, bound.control,
                     [model, items = bound.items, field](int index) {
                         changeSettingsIf(model, [&](AppSettings& settings) {
                             const auto list = items(settings);
                             if (index < 0 || static_cast<std::size_t>(index) >= list.size())
                                 return false;
                             settings.*field = list[static_cast<std::size_t>(index)].value;
                             return true;
                         });
                     });
    return bound;
}

// A picker whose items never change.
template <typename Value, typename Owner>
BoundPicker<Value> bindPicker(std::weak_ptr<AppModel> model, const QString& name, const QString& objectName,
                              const PickerItems<Value>& items, Value Owner::*member) {
    return bindPicker<Value, Owner>(std::move(model), name, objectName,
                                    [&items](const AppSettings&) { return items; }, member);
}

} // namespace oculant
