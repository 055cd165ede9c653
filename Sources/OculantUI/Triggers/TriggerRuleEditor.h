#pragma once

#include "OculantModel/Triggers/TriggerRuleDraft.h"
#include "OculantUI/Triggers/TriggerEditorServices.h"

#include <QDialog>

#include <map>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace oculant {

// The window-modal sheet in which one trigger rule is edited: its name, one card per
// condition, its options, dwell and grace. Open it with open(); Save hands the rule to `save`
// and closes unless that throws, whose sentence then shows in the error line; Delete calls
// `remove` and closes, and is offered only with a `remove` (a rule never saved has none); Cancel
// (Escape) drops the edits. It never touches the model itself.
class TriggerRuleEditor : public QDialog {
public:
    TriggerRuleEditor(TriggerRule rule, std::function<void(const TriggerRule&)> save, std::function<void()> remove,
                      QWidget* parent = nullptr);
    // The same, with what the condition blocks read and open.
    TriggerRuleEditor(TriggerRule rule, std::function<void(const TriggerRule&)> save, std::function<void()> remove,
                      TriggerEditorServices services, QWidget* parent = nullptr);

    const TriggerRuleDraft& draft() const { return m_draft; }

    // Makes the sheet as tall as its name, conditions and options need, within `room` (and never
    // lower than its first height, nor lower than it is): only what does not fit then scrolls.
    // Done on every showing with the room its screen leaves, and as conditions are added.
    void fitToHeight(int room);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Cards for new rows, none for removed ones; the others stay as they are.
    void syncCards();
    void conditionsChanged();
    void showNumbers();
    QLineEdit* numberField(const QString& objectName, std::string_view label,
                           std::function<void(double)> set);
    void saveRule();

    TriggerRuleDraft m_draft;
    TriggerEditorServices m_services;
    // The height the screen leaves the sheet; nothing before the first showing.
    int screenRoom() const;

    QLineEdit* m_name = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_cards = nullptr;
    std::map<UUID, QWidget*> m_cardByRow;
    QPushButton* m_add = nullptr;
    QCheckBox* m_closedLid = nullptr;
    QLabel* m_closedLidNote = nullptr;
    QLineEdit* m_dwell = nullptr;
    QLineEdit* m_grace = nullptr;
    QLabel* m_error = nullptr;
};

} // namespace oculant
