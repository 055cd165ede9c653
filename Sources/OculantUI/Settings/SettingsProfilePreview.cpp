/*
 * A window-modal dialog that previews how a settings profile would change the model and applies
 * the profile on request. The constructor lays out the fixed texts, a hidden issue line and the
 * Cancel and Apply buttons, then calls refresh, which also runs on every ModelSignals::changed.
 * refresh asks SettingsTransfer::previewChanges for the differences, enables Apply only when there
 * are some, and rebuilds the change list only when it differs from the one shown. apply hands the
 * profile to SettingsTransfer::apply and either accepts the dialog or shows the returned issue.
 * The model is held weakly, so once it is gone both methods do nothing.
 */
#include "OculantUI/Settings/SettingsProfilePreview.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Settings/SettingsProfile.h"
#include "OculantModel/Settings/SettingsTransfer.h"
#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/ModelSignals.h"
#include "OculantUI/Platform/QtText.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QPainter>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace oculant {

namespace {

// One change: the label, then before → after.
QWidget* changeBlock(const SettingsProfile::Change& change) {
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("profileChange"));
    // The accessible name joins the label, the before value, an arrow and the after value into one
    // string, so the whole change is read out at once.
    block->setAccessibleName(qs(change.label + ": " + change.before + " \u2192 " + change.after));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new SettingsText(qs(change.label), SettingsTheme::sans(13, DesignFont::Weight::semibold),
                                   DesignPalette::ink(), block);
    label->setObjectName(QStringLiteral("profileChangeLabel"));
    column->addWidget(label);
    auto* values = new QHBoxLayout;
    values->setSpacing(8);
    auto* before = new SettingsText(qs(change.before), SettingsTheme::sans(13), DesignPalette::ink2(), block);
    before->setObjectName(QStringLiteral("profileChangeBefore"));
    auto* arrow = new SettingsText(QStringLiteral("\u2192"), SettingsTheme::sans(13), DesignPalette::ink2(), block);
    arrow->setWordWrap(false);
    auto* after = new SettingsText(qs(change.after), SettingsTheme::sans(13), DesignPalette::ink(), block);
    after->setObjectName(QStringLiteral("profileChangeAfter"));
    // The before and after values each get stretch 1 while the arrow gets 0, so the two values
    // split the width evenly. AlignTop keeps them level when one wraps to more lines.
    values->addWidget(before, 1, Qt::AlignTop);
    values->addWidget(arrow, 0, Qt::AlignTop);
    values->addWidget(after, 1, Qt::AlignTop);
    column->addLayout(values);
    return block;
}

} // namespace

// `rows` starts empty, so the first refresh always builds a list, even when there are no changes.
struct SettingsProfilePreview::Shown {
    SettingsProfile profile;
    std::optional<std::vector<SettingsProfile::Change>> rows;
};

SettingsProfilePreview::SettingsProfilePreview(const std::shared_ptr<AppModel>& model, const SettingsProfile& profile,
                                               QWidget* parent)
    : QDialog(parent), m_model(model), m_shown(std::make_unique<Shown>(Shown{profile, std::nullopt})),
      m_signals(std::make_unique<ModelSignals>(model)) {
    setObjectName(QStringLiteral("settingsProfilePreview"));
    setWindowTitle(QString::fromUtf8(SettingsTransfer::previewTitle));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    // The list width computed in refresh assumes this 550 px width together with the 24 px side
    // margins.
    setFixedWidth(550);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(24, 24, 24, 24);
    m_layout->setSpacing(16);
    auto* title = new SettingsText(QString::fromUtf8(SettingsTransfer::previewTitle),
                                   SettingsTheme::sans(22, DesignFont::Weight::semibold), DesignPalette::ink(), this);
    title->setObjectName(QStringLiteral("profilePreviewTitle"));
    m_layout->addWidget(title);
    m_layout->addWidget(new SettingsText(QString::fromUtf8(SettingsTransfer::previewSubtitle), SettingsTheme::sans(13),
                                         DesignPalette::ink(), this));
    auto* note = new SettingsText(QString::fromUtf8(SettingsTransfer::previewNote), SettingsTheme::sans(12),
                                  DesignPalette::ink2(), this);
    note->setObjectName(QStringLiteral("profilePreviewNote"));
    m_layout->addWidget(note);

    // The change list goes here (index 3); the issue line and the buttons follow.
    m_issueLabel = new SettingsText(QString(), SettingsTheme::sans(13), DesignPalette::danger(), this);
    m_issueLabel->setObjectName(QStringLiteral("profilePreviewIssue"));
    m_issueLabel->hide();
    m_layout->addWidget(m_issueLabel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = settingsButton(QString::fromUtf8(SettingsTransfer::cancelTitle), false,
                                  QStringLiteral("profilePreviewCancel"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_apply = settingsButton(QString::fromUtf8(SettingsTransfer::applyTitle), true,
                             QStringLiteral("profilePreviewApply"), this);
    // Apply is the default button, so Return applies. Cancel's autoDefault is turned off so that
    // focusing it does not take Return away.
    m_apply->setDefault(true);
    // The click goes through apply(), which checks again that Apply is enabled and that the model
    // still exists.
    connect(m_apply, &QPushButton::clicked, this, [this] { apply(); });
    buttons->addWidget(cancel);
    buttons->addWidget(m_apply);
    m_layout->addLayout(buttons);

    connect(m_signals.get(), &ModelSignals::changed, this, [this] { refresh(); });
    refresh();
}

SettingsProfilePreview::~SettingsProfilePreview() = default;

void SettingsProfilePreview::refresh() {
    auto model = m_model.lock();
    if (!model)
        return;
    const auto changes = SettingsTransfer::previewChanges(*model, m_shown->profile);
    // Apply's enabled state is set before the early return, so it stays correct even when the list
    // does not change.
    m_apply->setEnabled(!changes.empty());
    if (m_shown->rows == changes)
        return;
    m_shown->rows = changes;
    // The old list leaves the layout now and is deleted later, because refresh can run from inside
    // a model-change handler.
    if (m_changes) {
        m_layout->removeWidget(m_changes);
        discardWidget(m_changes);
    }
    if (changes.empty()) {
        m_changes = new SettingsText(QString::fromUtf8(SettingsTransfer::previewMatches), SettingsTheme::sans(13),
                                     DesignPalette::ink2(), this);
        m_changes->setObjectName(QStringLiteral("profilePreviewMatches"));
    } else {
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("profilePreviewChanges"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        auto* list = new QWidget;
        // As high as its rows at the width it is given: the wrapped texts' minimum heights (each
        // as if narrow) would otherwise ask for more and bring a scroll bar to a list that fits.
        list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        for (const auto& change : changes)
            column->addWidget(changeBlock(change));
        column->addStretch(1);
        scroll->setWidget(list);
        // The list shows the sheet's background (setWidget turns its own fill on).
        list->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        // 550 minus 24 + 24 of margins gives 502. Subtracting the scroll bar's width (for example
        // 15 gives 487) keeps the list the same width whether or not the bar appears.
        const int contentWidth = 550 - 48;
        list->setFixedWidth(contentWidth - scroll->verticalScrollBar()->sizeHint().width());
        list->ensurePolished();
        // heightForWidth returns -1 when the layout has no height-for-width, in which case the
        // size hint's height is used instead.
        const int listHeight = list->heightForWidth(list->width()) > 0 ? list->heightForWidth(list->width())
                                                                         : list->sizeHint().height();
        // The whole list where the screen has room for it beside the rest of the sheet; only a
        // longer one scrolls.
        scroll->setFixedHeight(std::min(listHeight, listRoom()));
        m_changes = scroll;
    }
    // Index 3 follows the title, subtitle and note, which pushes the issue line and the buttons
    // down.
    m_layout->insertWidget(3, m_changes);
    // The width is fixed, so only the height changes, following the new list.
    adjustSize();
}

// For example, a screen with 900 px available leaves 640 for the list. One with 500 px would leave
// 240, which is raised to the 300 floor. With no screen at all, the floor is returned.
int SettingsProfilePreview::listRoom() const {
    constexpr int atLeast = 300;
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shown)
        return atLeast;
    // The title, texts, issue line, buttons and margins, and a margin of the screen's.
    constexpr int restOfSheet = 260;
    return std::max(atLeast, shown->availableGeometry().height() - restOfSheet);
}

void SettingsProfilePreview::apply() {
    auto model = m_model.lock();
    if (!model || !m_apply->isEnabled())
        return;
    // The issue is kept until the next apply. On success the dialog is accepted and, through
    // WA_DeleteOnClose, deleted.
    m_issue = SettingsTransfer::apply(*model, m_shown->profile);
    if (!m_issue) {
        accept();
        return;
    }
    m_issueLabel->setText(qs(*m_issue));
    m_issueLabel->show();
}

// The background is filled in the page colour before Qt paints the dialog's own parts.
void SettingsProfilePreview::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(rect(), DesignPalette::bg().resolve());
    QDialog::paintEvent(event);
}

} // namespace oculant
