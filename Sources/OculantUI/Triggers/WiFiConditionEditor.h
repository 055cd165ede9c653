#pragma once

#include "OculantServices/WiFi/WiFiCatalog.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace oculant {

class UrlOpening;
class WiFiAccess;

// The controls of a Wi-Fi condition: the network name (typed, or taken from the networks the
// machine is on once Location access is allowed), the permission's line and button. It reads
// the stored name through `read` and stores new bytes through `write`; the names it read are
// its own and are dropped at every change of the permission.
class WiFiConditionEditor final : public QWidget {
public:
    using Bytes = std::vector<std::uint8_t>;
    WiFiConditionEditor(std::function<Bytes()> read, std::function<void(const Bytes&)> write,
                        std::shared_ptr<WiFiAccess> access, std::function<std::optional<WiFiCatalog::SSIDs>()> names,
                        std::shared_ptr<UrlOpening> opener, QWidget* parent = nullptr);
    ~WiFiConditionEditor() override;

    // Shows the stored name and the permission as they now are.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void readCurrentNetwork();
    void permissionChanged();
    void store(const Bytes& ssid);
    void rebuildNames();

    std::function<Bytes()> m_read;
    std::function<void(const Bytes&)> m_write;
    std::shared_ptr<WiFiAccess> m_access;
    std::function<std::optional<WiFiCatalog::SSIDs>()> m_names;
    std::shared_ptr<UrlOpening> m_opener;
    std::function<void()> m_cancelObservation;
    std::optional<WiFiCatalog::SSIDs> m_currentSSIDs;
    bool m_readFailed = false;

    QLineEdit* m_field = nullptr;
    QWidget* m_selected = nullptr;
    QLabel* m_selectedLabel = nullptr;
    QLabel* m_warning = nullptr;
    QLabel* m_permissionLine = nullptr;
    QPushButton* m_permissionButton = nullptr;
    QPushButton* m_getCurrent = nullptr;
    QLabel* m_readFailedLine = nullptr;
    QLabel* m_noName = nullptr;
    QWidget* m_nameButtons = nullptr;
    QVBoxLayout* m_nameButtonsLayout = nullptr;
};

} // namespace oculant
