#pragma once

#include "OculantUI/Settings/SettingsPageView.h"

#include <QImage>
#include <memory>
#include <optional>

class QPushButton;

namespace oculant {

class AppModel;
class SettingsRow;
class UrlOpening;

// The About page: the name, version and copyright line, the update status with its check, the
// links and the credits sentence.
class AboutPage final : public SettingsPageView {
    Q_OBJECT
public:
    // `info`: the bundle's information keys; `icon`: the application's picture, when there is one.
    AboutPage(std::weak_ptr<AppModel> model, const std::optional<QImage>& icon, std::shared_ptr<UrlOpening> opener,
                  QWidget* parent = nullptr);
    void refresh() override;

private:
    std::weak_ptr<AppModel> m_model;
    std::shared_ptr<UrlOpening> m_opener;
    SettingsRow* m_updates = nullptr;
    QPushButton* m_checkForUpdates = nullptr;
};

} // namespace oculant
