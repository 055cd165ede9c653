#pragma once

#include "OculantModel/Settings/ClosedLidContent.h"
#include "OculantUI/Settings/SettingsPageView.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace oculant {

class AppModel;
class SettingsGroup;
class SettingsRow;
struct AppSettings;

// The Closed Lid page: the permission with its actions, the recovery and older-helper rows, the
// controller's live power setting and lid, the safety limits, one closed-lid switch per hold and
// the automation-links switch. It renders ClosedLidContent and keeps nothing of its own: rows are
// rebuilt when the set of rows changes and updated in place otherwise, so a switch keeps its
// focus. The permission is checked each time the page comes on screen.
class ClosedLidPage final : public SettingsPageView {
    Q_OBJECT
public:
    explicit ClosedLidPage(std::weak_ptr<AppModel> model, QWidget* parent = nullptr);
    void refresh() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Which rows and controls exist; a change rebuilds the page.
    struct Shape {
        bool setUp = false;
        bool canRemove = false;
        std::optional<bool> recovery;    // its restore button
        std::optional<bool> olderHelper; // its restore button
        bool power = false;
        std::vector<UUID> holds;
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    static Shape shapeOf(const ClosedLidContent& content);
    void rebuild(const ClosedLidContent& content);
    QWidget* permissionGroup(const ClosedLidContent& content);
    QWidget* limitsGroup();
    QWidget* reasonsGroup(const ClosedLidContent& content);
    // The controller's "Power setting" and "Lid" rows, added to `group`.
    void addPowerRows(SettingsGroup& group);
    QWidget* automationGroup();
    // A row with a switch over one Boolean setting; `detail` may be null.
    SettingsRow* switchRow(const char* title, const char* detail, const QString& name, bool ClosedLidContent::*shown,
                           bool AppSettings::*field);
    // Runs `action` with the model, if it is still there, then shows the model's values again.
    void act(const std::function<void(AppModel&)>& action);

    std::weak_ptr<AppModel> m_model;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
    std::optional<Shape> m_shape;
    // What each shown control takes from a new content.
    std::vector<std::function<void(const ClosedLidContent&)>> m_updates;
};

} // namespace oculant
