/*
 * A window-modal dialog that edits one trigger rule through a draft, which holds the working rule
 * together with the save and remove callbacks. The name field, the switches and the dwell and
 * grace fields write into the draft as they change. Each condition row gets a card holding a
 * TriggerCriterionEditor, which reads and writes its row by id. After any condition change,
 * conditionsChanged syncs the cards, shows the numbers again and lets the sheet grow toward the
 * screen's height. Save hands the rule to the draft: on success the dialog is accepted, and on
 * failure the draft's error is shown.
 */
#include "OculantUI/Triggers/TriggerRuleEditor.h"

#include "OculantUI/Design/PaletteFollowing.h"
#include "OculantModel/Triggers/TriggerCriterionSummary.h"
#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsTheme.h"
#include "OculantUI/Triggers/EditorText.h"
#include "OculantUI/Triggers/TriggerCriterionEditor.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace oculant {

namespace {

using RuleText = TriggerRuleEditorText;

constexpr int sheetWidth = 560;
constexpr int firstHeight = 600;
// What the sheet leaves free of its screen's height, above and below.
constexpr int screenMargin = 40;

// Uses the shortest text that reads back to the same double, in the current default locale. For
// example, 2.5 shows as "2.5" in English and "2,5" in German, and 30 shows as "30".
QString numberText(double value) {
    return QLocale().toString(value, 'g', QLocale::FloatingPointShortest);
}

// A switch of the rule showing its stored value.
QCheckBox* ruleSwitch(const QString& objectName, std::string_view title, bool on, QWidget* parent) {
    auto* control = labelledSwitch(editorText(title), objectName, parent);
    control->setChecked(on);
    return control;
}

} // namespace

TriggerRuleEditor::TriggerRuleEditor(TriggerRule rule, std::function<void(const TriggerRule&)> save,
                                     std::function<void()> remove, QWidget* parent)
    : TriggerRuleEditor(std::move(rule), std::move(save), std::move(remove), TriggerEditorServices{}, parent) {}

TriggerRuleEditor::TriggerRuleEditor(TriggerRule rule, std::function<void(const TriggerRule&)> save,
                                     std::function<void()> remove, TriggerEditorServices services, QWidget* parent)
    : QDialog(parent), m_draft(std::move(rule), std::move(save), remove), m_services(std::move(services)) {
    const bool canRemove = static_cast<bool>(remove);
    setObjectName(QStringLiteral("triggerRuleEditor"));
    setWindowModality(Qt::WindowModal);
    // The first height; the sheet grows to its content as far as the screen has room.
    setFixedSize(sheetWidth, firstHeight);
    // The settings pages' sizes, in the same units as the sheet's layout.
    setFont(SettingsTheme::sans(13, DesignFont::Weight::regular));
    followPalette(*this, "ruleEditorColours", [](QWidget& sheet) {
        QPalette colours = sheet.palette();
        colours.setColor(QPalette::Window, DesignPalette::bg().resolve());
        colours.setColor(QPalette::WindowText, DesignPalette::ink().resolve());
        sheet.setPalette(colours);
    });
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* title = new QLabel(editorText(RuleText::title), this);
    title->setObjectName(QStringLiteral("triggerEditorTitle"));
    title->setFont(SettingsTheme::heading(28));
    layout->addWidget(title);

    m_name = sheetField(editorText(RuleText::name), QStringLiteral("triggerName"), this);
    m_name->setText(QString::fromStdString(m_draft.rule().name));
    // textEdited fires only on the user's edits, so the setText above does not write into the
    // draft.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { m_draft.setName(text.toStdString()); });
    layout->addWidget(m_name);

    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("triggerScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The bar stays on, so the viewport's width does not change when the content outgrows it.
    // fitToHeight measures the body at that width.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 8, 0);
    stack->setSpacing(16);
    // This layout holds only the cards, and the Add button and the switches come after it in
    // `stack`. An index in m_cards is therefore a row index, which syncCards relies on.
    m_cards = new QVBoxLayout();
    m_cards->setSpacing(16);
    stack->addLayout(m_cards);

    m_add = sheetButton(editorText(RuleText::addCondition), QStringLiteral("addCondition"), content);
    connect(m_add, &QPushButton::clicked, this, [this] {
        m_draft.addCondition();
        conditionsChanged();
    });
    stack->addWidget(m_add, 0, Qt::AlignLeft);

    const auto& working = m_draft.rule();
    auto* displayAwake =
        ruleSwitch(QStringLiteral("displayAwake"), RuleText::displayAwake, working.displayAwake, content);
    connect(displayAwake, &QCheckBox::toggled, this, [this](bool on) { m_draft.setDisplayAwake(on); });
    stack->addWidget(displayAwake);
    m_closedLid = ruleSwitch(QStringLiteral("closedLid"), RuleText::closedLid, working.closedLid, content);
    stack->addWidget(m_closedLid);
    m_closedLidNote = secondaryNote(RuleText::closedLidNote, 12, content);
    m_closedLidNote->setObjectName(QStringLiteral("closedLidNote"));
    m_closedLidNote->setVisible(working.closedLid);
    connect(m_closedLid, &QCheckBox::toggled, this, [this](bool on) {
        m_draft.setClosedLid(on);
        m_closedLidNote->setVisible(on);
    });
    stack->addWidget(m_closedLidNote);
    auto* lowPower = ruleSwitch(QStringLiteral("lowPowerOverride"), RuleText::lowPowerOverride,
                                working.lowPowerOverride, content);
    connect(lowPower, &QCheckBox::toggled, this, [this](bool on) { m_draft.setLowPowerOverride(on); });
    stack->addWidget(lowPower);

    // Builds two rows, dwell first and then grace. The lambda captures `dwell` by value, and the
    // field is stored in m_dwell or m_grace.
    for (const bool dwell : {true, false}) {
        auto* row = new QHBoxLayout();
        auto* label = new QLabel(editorText(dwell ? RuleText::dwell : RuleText::grace), content);
        row->addWidget(label);
        row->addStretch();
        auto* field = numberField(dwell ? QStringLiteral("dwellSeconds") : QStringLiteral("graceSeconds"),
                                  dwell ? RuleText::dwellField : RuleText::graceField,
                                  [this, dwell](double seconds) {
                                      dwell ? m_draft.setDwellSeconds(seconds) : m_draft.setGraceSeconds(seconds);
                                  });
        label->setBuddy(field);
        row->addWidget(field);
        stack->addLayout(row);
        (dwell ? m_dwell : m_grace) = field;
    }
    auto* limitsNote = secondaryNote(RuleText::limitsNote, 12, content);
    limitsNote->setObjectName(QStringLiteral("limitsNote"));
    stack->addWidget(limitsNote);
    stack->addStretch();
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("triggerError"));
    // Plain text, so an error message is never read as rich text.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    followPalette(*m_error, "ruleEditorError", [](QWidget& label) {
        QPalette danger = label.palette();
        danger.setColor(QPalette::WindowText, DesignPalette::danger().resolve());
        label.setPalette(danger);
    });
    m_error->hide();
    layout->addWidget(m_error);

    auto* buttons = new QHBoxLayout();
    // Only a rule that can be deleted (a saved one) offers Delete.
    if (canRemove) {
        auto* deleteButton = sheetButton(editorText(RuleText::remove), QStringLiteral("deleteTrigger"), this);
        followPalette(*deleteButton, "ruleEditorDelete", [](QWidget& button) {
            QPalette destructive = button.palette();
            destructive.setColor(QPalette::ButtonText, DesignPalette::danger().resolve());
            button.setPalette(destructive);
        });
        connect(deleteButton, &QPushButton::clicked, this, [this] {
            m_draft.remove();
            reject();
        });
        buttons->addWidget(deleteButton);
    }
    buttons->addStretch();
    auto* cancel = sheetButton(editorText(RuleText::cancel), QStringLiteral("cancelTrigger"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject); // Escape rejects as well
    buttons->addWidget(cancel);
    auto* saveButton = new QPushButton(editorText(RuleText::save), this);
    saveButton->setObjectName(QStringLiteral("saveTrigger"));
    saveButton->setDefault(true); // Return
    connect(saveButton, &QPushButton::clicked, this, [this] { saveRule(); });
    buttons->addWidget(saveButton);
    layout->addLayout(buttons);

    // This runs last because syncCards enables m_add and showNumbers writes m_dwell and m_grace;
    // both need those widgets to exist.
    syncCards();
    showNumbers();
}

QLineEdit* TriggerRuleEditor::numberField(const QString& objectName, std::string_view label,
                                          std::function<void(double)> set) {
    auto* field = new QLineEdit(this);
    field->setObjectName(objectName);
    field->setAccessibleName(editorText(label));
    field->setFixedWidth(80);
    field->setAlignment(Qt::AlignRight);
    // Text that is not a number in the user's locale leaves the value as it was; leaving the
    // field shows the value again.
    connect(field, &QLineEdit::textEdited, this, [set = std::move(set)](const QString& text) {
        bool ok = false;
        // Surrounding spaces are trimmed, so " 5 " still parses as 5.
        const double value = QLocale().toDouble(text.trimmed(), &ok);
        if (ok)
            set(value);
    });
    connect(field, &QLineEdit::editingFinished, this, [this] { showNumbers(); });
    return field;
}

// The text comes from the draft, not from the fields, so it shows the value the draft kept.
void TriggerRuleEditor::showNumbers() {
    m_dwell->setText(numberText(m_draft.rule().dwellSeconds));
    m_grace->setText(numberText(m_draft.rule().graceSeconds));
}

void TriggerRuleEditor::changeEvent(QEvent* event) {
    // The default locale changed, so the numbers are shown again with its decimal separator.
    if (event->type() == QEvent::LocaleChange)
        showNumbers();
    QDialog::changeEvent(event);
}

// Runs in two passes: first it drops the cards whose row id is no longer in the draft, then it
// creates the missing cards and puts every card in row order. Cards are keyed by row id, so a
// surviving card and its editor are kept as they are.
void TriggerRuleEditor::syncCards() {
    const auto& rows = m_draft.criteria().rows;
    for (auto it = m_cardByRow.begin(); it != m_cardByRow.end();) {
        if (m_draft.condition(it->first)) {
            ++it;
            continue;
        }
        m_cards->removeWidget(it->second);
        // A row's Remove button lies inside its own card and leads here while its clicked signal
        // is running. The card is therefore deleted later, not at once.
        it->second->deleteLater();
        it = m_cardByRow.erase(it);
    }
    for (const auto& row : rows) {
        const UUID id = row.id;
        auto found = m_cardByRow.find(id);
        if (found == m_cardByRow.end()) {
            // The card is made without a parent; inserting it into m_cards reparents it to the
            // scroll content.
            auto* card = new QFrame();
            card->setObjectName(QStringLiteral("conditionCard"));
            followPalette(*card, "conditionCardFill", [](QWidget& shown) {
                shown.setStyleSheet(QStringLiteral("#conditionCard { background: %1; border-radius: 6px; }")
                                        .arg(DesignPalette::surface().resolve().name(QColor::HexArgb)));
            });
            auto* cardLayout = new QVBoxLayout(card);
            cardLayout->setContentsMargins(14, 14, 14, 14);
            cardLayout->setSpacing(10);
            cardLayout->addWidget(new TriggerCriterionEditor(
                [this, id] {
                    const auto* condition = m_draft.condition(id);
                    // If the row is gone, the editor reads a Power condition set to false rather
                    // than nothing.
                    return condition ? *condition : TriggerCriterion(TriggerCriterion::Power{false});
                },
                [this, id](const TriggerCriterion& condition) {
                    m_draft.setCondition(id, condition);
                    // Every edit passes through conditionsChanged, so the card order, the Remove
                    // labels and the Add button follow the edit.
                    conditionsChanged();
                },
                m_services, card));
            auto* removeButton =
                sheetButton(editorText(RuleText::removeCondition), QStringLiteral("removeCondition"), card);
            connect(removeButton, &QPushButton::clicked, this, [this, id] {
                m_draft.removeCondition(id);
                conditionsChanged();
            });
            cardLayout->addWidget(removeButton, 0, Qt::AlignLeft);
            found = m_cardByRow.emplace(id, card).first;
        }
        // Row order: move the card into place.
        const int index = static_cast<int>(&row - rows.data());
        if (m_cards->indexOf(found->second) != index) {
            m_cards->removeWidget(found->second);
            m_cards->insertWidget(index, found->second);
        }
        // The Remove button's accessible name is rebuilt on each sync from the condition's current
        // summary, in the services' locale.
        if (auto* removeButton = found->second->findChild<QPushButton*>(QStringLiteral("removeCondition")))
            removeButton->setAccessibleName(editorText(RuleText::removeConditionLabel) +
                                            QString::fromStdString(summary(row.value, m_services.locale)));
    }
    // The draft decides whether another condition may be added.
    m_add->setEnabled(m_draft.canAddCondition());
}

void TriggerRuleEditor::conditionsChanged() {
    syncCards();
    showNumbers(); // the first sampled condition may have set the dwell
    // Once a new card is on show (Qt shows a widget added to a shown one on a later turn).
    if (isVisible())
        QMetaObject::invokeMethod(this, [this] { fitToHeight(screenRoom()); }, Qt::QueuedConnection);
}

// The screen's available height minus the margin above and below. For example, 1080 gives 1000.
// With no screen the room is 0, and fitToHeight then never grows the sheet.
int TriggerRuleEditor::screenRoom() const {
    const QScreen* shown = screen();
    return shown ? shown->availableGeometry().height() - 2 * screenMargin : 0;
}

// Only grows the sheet, never shrinks it. Example: a 600-high sheet with a 400-high viewport has
// 200 around it. A body of 900 wants 1100, which a room of 1000 limits to 1000, so the height
// becomes 1000. A later, shorter body leaves the height as it is.
void TriggerRuleEditor::fitToHeight(int room) {
    // The body's height at the width its view has, and everything around the view.
    layout()->activate();
    QWidget* body = m_scroll->widget();
    const int bodyWidth = m_scroll->viewport()->width();
    body->layout()->activate();
    const int bodyHeight = body->layout()->hasHeightForWidth() ? body->layout()->totalHeightForWidth(bodyWidth)
                                                                : body->layout()->totalSizeHint().height();
    const int around = height() - m_scroll->viewport()->height();
    const int wanted = std::min(around + bodyHeight, room);
    if (wanted <= height())
        return;
    setFixedHeight(wanted);
    // Kept on its screen: a sheet grown past the screen's foot moves up.
    if (const QScreen* shown = screen()) {
        const QRect available = shown->availableGeometry();
        // The sheet moves up so that its frame, title bar included, ends at the bottom of the
        // available area, but its top goes no higher than the area's top.
        if (geometry().bottom() > available.bottom())
            move(x(), std::max(available.top(), available.bottom() - frameGeometry().height()));
    }
}

void TriggerRuleEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The first fit happens here, once the dialog is shown and its screen and viewport width are
    // known.
    fitToHeight(screenRoom());
}

void TriggerRuleEditor::saveRule() {
    if (m_draft.save()) {
        accept();
        return;
    }
    // With no error the label is hidden and its text is empty.
    m_error->setText(QString::fromStdString(m_draft.error().value_or("")));
    m_error->setVisible(m_draft.error().has_value());
}

} // namespace oculant
