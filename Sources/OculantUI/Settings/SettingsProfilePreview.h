#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace oculant {

class AppModel;
class ModelSignals;
class SettingsText;
struct SettingsProfile;

// The import preview sheet: what applying a preferences file would change, computed against
// the settings in force whenever the model changes. "Apply preferences" (Return, while there
// are changes) hands the profile to the model and closes; a refusal stays in the sheet in red.
// "Cancel" and Escape close without changes. Opened with open(); deletes itself when closed.
class SettingsProfilePreview final : public QDialog {
    Q_OBJECT
public:
    SettingsProfilePreview(const std::shared_ptr<AppModel>& model, const SettingsProfile& profile,
                           QWidget* parent = nullptr);
    ~SettingsProfilePreview() override;

    // Reads the settings in force again.
    void refresh();
    const std::optional<std::string>& issue() const { return m_issue; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();
    // The most height the change list takes before it scrolls.
    int listRoom() const;
    // The profile and the rows on screen.
    struct Shown;

    std::weak_ptr<AppModel> m_model;
    std::unique_ptr<Shown> m_shown;
    std::unique_ptr<ModelSignals> m_signals;
    std::optional<std::string> m_issue;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_changes = nullptr; // the scrolling list or the "already match" line
    SettingsText* m_issueLabel = nullptr;
    QPushButton* m_apply = nullptr;
};

} // namespace oculant
