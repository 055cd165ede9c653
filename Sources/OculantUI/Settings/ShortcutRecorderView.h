#pragma once

#include "OculantServices/Shortcuts/ShortcutAction.h"

#include <QDialog>
#include <memory>

class QLabel;
class QPushButton;

namespace oculant {

class AppModel;
class ShortcutRecorder;

// The sheet that records one action's shortcut. While it is shown the model's
// shortcutRecording is on (the global hot keys step aside) and an application event filter
// hands every key press to the recorder, which consumes what it records. Save assigns the
// draft through the model; Clear, then Save removes the binding; Cancel and Escape close
// without saving. Opened with open(); deletes itself when closed.
class ShortcutRecorderView final : public QDialog {
    Q_OBJECT
public:
    ShortcutRecorderView(std::weak_ptr<AppModel> model, ShortcutAction action, QWidget* parent = nullptr);
    ~ShortcutRecorderView() override;

    ShortcutAction action() const { return m_action; }
    const ShortcutRecorder& recorder() const { return *m_recorder; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void save();
    void refreshTexts();
    // Ends recording in the model and stops watching keys; safe to call more than once.
    void stopRecording();

    std::weak_ptr<AppModel> m_model;
    ShortcutAction m_action;
    std::unique_ptr<ShortcutRecorder> m_recorder;
    bool m_watching = false;
    QPushButton* m_capture = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace oculant
