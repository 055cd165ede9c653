#pragma once

#include "OculantServices/ClosedLid/BackgroundWork.h"
#include "OculantModel/Settings/DriveAliveContent.h"
#include "OculantModel/Settings/DriveAliveVolumeList.h"
#include "OculantUI/Settings/SettingsPageView.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace oculant {

class AppModel;
class SettingsGroup;
class SettingsNote;

// The Drive Alive page: the switch, the write interval and the default rule, the validation and
// paused notes, and the volumes with their status, rule and selection switch. The volume list
// belongs to the page: it is read on a worker thread when the page is shown and on "Refresh", and
// a list that arrives after the page went is dropped. Everything else is read from the model, and
// every change is a whole new settings record through the model's setter.
class DriveAlivePage final : public SettingsPageView {
    Q_OBJECT
public:
    // `discovery` lists the mounted volumes (blocking; default: the system's mount table);
    // `background` runs it away from the main thread (default: the page views' shared threads).
    explicit DriveAlivePage(std::weak_ptr<AppModel> model, DriveAliveVolumeList::Discovery discovery = {},
                                    BackgroundWork background = {}, QWidget* parent = nullptr);
    ~DriveAlivePage() override;
    void refresh() override;
    const DriveAliveVolumeList& volumes() const { return *m_volumes; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Which volume rows exist and which carry a mode picker; a change rebuilds the VOLUMES group.
    struct Shape {
        bool issue = false;
        bool note = false;
        std::vector<std::pair<std::string, bool>> listed;
        std::vector<std::string> notMounted;
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    static Shape shapeOf(const DriveAliveContent& content);
    QWidget* driveAliveGroup();
    void rebuildVolumes(const DriveAliveContent& content);
    void addVolumeRow(SettingsGroup& group, const DriveAliveContent::VolumeRow& row, bool listed, std::size_t index);
    void change(const std::function<void(DriveAliveSettings&)>& edit);

    std::weak_ptr<AppModel> m_model;
    std::unique_ptr<DriveAliveVolumeList> m_volumes;
    QVBoxLayout* m_layout = nullptr;
    QCheckBox* m_enabled = nullptr;
    QSpinBox* m_interval = nullptr;
    QComboBox* m_default = nullptr;
    SettingsNote* m_validation = nullptr;
    SettingsNote* m_paused = nullptr;
    QWidget* m_volumesGroup = nullptr;
    QPushButton* m_refresh = nullptr;
    std::optional<Shape> m_shape;
    std::vector<std::function<void(const DriveAliveContent&)>> m_updates;
};

} // namespace oculant
