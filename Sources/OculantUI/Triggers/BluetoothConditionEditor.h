#pragma once

#include "OculantCore/Triggers/TriggerCriterion.h"
#include "OculantServices/Bluetooth/NativeBluetoothDevice.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace oculant {

class BluetoothAccess;
class UrlOpening;

// The controls of a Bluetooth condition: the paired device, chosen from the paired devices read
// while Bluetooth is allowed and on, the status line and its button. It observes the access
// model while on screen and reads the devices again at every change of the status.
class BluetoothConditionEditor final : public QWidget {
public:
    using Devices = std::function<std::optional<std::vector<NativeBluetoothDevice>>()>;
    BluetoothConditionEditor(std::function<TriggerCriterion::Bluetooth()> read,
                             std::function<void(const NativeBluetoothDevice&)> choose,
                             std::shared_ptr<BluetoothAccess> access, Devices devices,
                             std::shared_ptr<UrlOpening> opener, QWidget* parent = nullptr);
    ~BluetoothConditionEditor() override;

    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void readDevices();
    void stopObserving();

    std::function<TriggerCriterion::Bluetooth()> m_read;
    std::function<void(const NativeBluetoothDevice&)> m_choose;
    std::shared_ptr<BluetoothAccess> m_access;
    Devices m_readDevices;
    std::shared_ptr<UrlOpening> m_opener;
    std::function<void()> m_cancelAccess;
    std::vector<NativeBluetoothDevice> m_devices;
    std::vector<std::optional<BluetoothDeviceIdentity>> m_optionDevices;
    bool m_readFailed = false;

    QComboBox* m_picker = nullptr;
    QLabel* m_statusLine = nullptr;
    QPushButton* m_statusButton = nullptr;
    QPushButton* m_refresh = nullptr;
    QLabel* m_listLine = nullptr;
};

} // namespace oculant
