#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

class QLabel;

namespace oculant {

class AppModel;
class ModelSignals;

// The window "Settings…" opens until the settings pages exist: the main menu (Settings…, Quit
// Oculant) and what the model has to say, as plain text: its status and anything that needs
// attention, such as why a quit was refused.
class SettingsPlaceholderWindow final : public QMainWindow {
    Q_OBJECT
  public:
    SettingsPlaceholderWindow(const std::shared_ptr<AppModel>& model, std::function<void()> showSettings,
                              std::function<void()> quit);
    ~SettingsPlaceholderWindow() override;

    // Called before the window closes, so the Dock presence can leave it out.
    std::function<void()> onClosing;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void refresh();

    std::weak_ptr<AppModel> m_model;
    std::unique_ptr<ModelSignals> m_signals;
    QLabel* m_status = nullptr;
    QLabel* m_attention = nullptr;
};

} // namespace oculant
