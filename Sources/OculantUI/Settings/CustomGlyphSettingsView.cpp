/*
 * A panel for importing and removing the custom active and idle glyph PNGs. The constructor builds
 * two rows (preview plus controls) and two danger notes, then refreshes. refresh reads the
 * settings, reloads a preview only when its glyph id changed, and sets titles, visibility and
 * enabling. choose opens a file picker and imports asynchronously, with m_importing blocking
 * another import meanwhile. remove works at once. Both keep their error text in m_issue for the
 * first note, while the second note shows the model's own glyph issue. An appearance change clears
 * the loaded ids so both previews are drawn again in the new ink.
 */
#include "OculantUI/Settings/CustomGlyphSettingsView.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/ImportsFeature.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantModel/Settings/CustomGlyphContent.h"
#include "OculantPlatform/Foundation/FailureText.h"
#include "OculantUI/Design/PaletteFollowing.h"
#include "OculantUI/Glyphs/CustomGlyphStore.h"
#include "OculantUI/Platform/QtText.h"
#include "OculantUI/Settings/FilePicking.h"
#include "OculantUI/Settings/GlyphPreview.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsRow.h"

#include <QPointer>
#include <QVBoxLayout>

namespace oculant {

namespace {

} // namespace

CustomGlyphSettingsView::CustomGlyphSettingsView(std::weak_ptr<AppModel> model, std::shared_ptr<FilePicking> picker,
                                                 QWidget* parent)
    : QWidget(parent), m_model(std::move(model)), m_picker(std::move(picker)) {
    setObjectName(QStringLiteral("customGlyphPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* group = new SettingsGroup(QString::fromUtf8(CustomGlyphContent::eyebrow),
                                    QString::fromUtf8(CustomGlyphContent::footer), this);
    group->setObjectName(QStringLiteral("customGlyphGroup"));

    m_activePreview = new GlyphPreviewLabel;
    m_activePreview->setObjectName(QStringLiteral("customGlyphActivePreview"));
    m_use = bindSwitch(m_model, QString::fromUtf8(CustomGlyphContent::switchName), QStringLiteral("customGlyphUse"),
                       &AppSettings::useCustomGlyph);
    m_importActive = settingsButton(QString::fromUtf8(CustomGlyphContent::importActiveTitle), false,
                                    QStringLiteral("customGlyphImportActive"));
    connect(m_importActive, &QPushButton::clicked, this, [this] { choose(CustomGlyphVariant::active); });
    m_remove = settingsButton(QString::fromUtf8(CustomGlyphContent::removeTitle), false,
                              QStringLiteral("customGlyphRemove"));
    connect(m_remove, &QPushButton::clicked, this, [this] { remove(false); });
    // The active row holds the preview, the use switch, the import button and the remove button,
    // in that order.
    m_activeRow = addSettingsRow(*group, QString(), QString(), {m_activePreview, m_use.control, m_importActive, m_remove});
    m_activeRow->setObjectName(QStringLiteral("customGlyphActiveRow"));

    m_idlePreview = new GlyphPreviewLabel;
    m_idlePreview->setObjectName(QStringLiteral("customGlyphIdlePreview"));
    m_importIdle = settingsButton(QString::fromUtf8(CustomGlyphContent::importIdleTitle), false,
                                  QStringLiteral("customGlyphImportIdle"));
    connect(m_importIdle, &QPushButton::clicked, this, [this] { choose(CustomGlyphVariant::idle); });
    m_removeIdle = settingsButton(QString::fromUtf8(CustomGlyphContent::removeIdleTitle), false,
                                  QStringLiteral("customGlyphRemoveIdle"));
    connect(m_removeIdle, &QPushButton::clicked, this, [this] { remove(true); });
    m_idleRow = addSettingsRow(*group, QString(), QString(), {m_idlePreview, m_importIdle, m_removeIdle});
    m_idleRow->setObjectName(QStringLiteral("customGlyphIdleRow"));

    // Two notes: m_issueNote carries this panel's import or removal error, m_modelIssueNote the
    // model's status text.
    m_issueNote = SettingsNote::danger(QStringLiteral("customGlyphIssue"));
    group->addRow(m_issueNote);
    m_modelIssueNote = SettingsNote::danger(QStringLiteral("customGlyphModelIssue"));
    group->addRow(m_modelIssueNote);
    layout->addWidget(group);
    refresh();
    // The previews are drawn in the ink of the appearance: loaded again when it changes.
    followPalette(*this, "customGlyphInk", [this](QWidget&) {
        // Clearing loadedFor defeats load's same-id check, so the next refresh renders both
        // pictures again.
        m_active.loadedFor.reset();
        m_idle.loadedFor.reset();
        refresh();
    });
}

// loadedFor works as a cache key. Example: glyph A is already loaded and the settings still name
// A, so the picture is kept. If the glyph is removed, the id becomes nullopt and the preview is
// cleared to empty.
void CustomGlyphSettingsView::load(Preview& preview, const std::optional<CustomGlyph>& glyph) {
    const std::optional<UUID> id = glyph ? std::optional<UUID>(glyph->id) : std::nullopt;
    if (preview.loadedFor == id)
        return;
    preview = Preview{id, std::nullopt, std::nullopt};
    const auto model = m_model.lock();
    if (!glyph || !model)
        return;
    // Any std::exception from reading or rendering the image leaves no picture and sets issue,
    // which the row's detail then shows.
    try {
        const CustomGlyphStore store(model->stateDirectory());
        preview.picture = glyphPreview(store.image(*glyph), DesignPalette::ink().resolve());
    } catch (const std::exception&) {
        preview.issue = CustomGlyphContent::unloadableText;
    }
}

void CustomGlyphSettingsView::refresh() {
    const auto model = m_model.lock();
    if (!model)
        return;
    const AppSettings& settings = model->settings();
    load(m_active, settings.customGlyph);
    load(m_idle, settings.customIdleGlyph);

    m_activeRow->setTitle(qs(CustomGlyphContent::activeTitle(settings)));
    m_activeRow->setDetail(qs(CustomGlyphContent::activeDetail(m_active.issue)));
    m_activePreview->showPreview(m_active.picture);
    // The preview is hidden when there is no picture, whether because there is no glyph or it
    // failed to load.
    m_activePreview->setVisible(m_active.picture.has_value());
    m_use.show(settings, CustomGlyphContent::switchEnabled(settings));
    // Every import and remove button is disabled while an import is under way.
    m_importActive->setEnabled(!m_importing);
    m_remove->setVisible(CustomGlyphContent::removeShown(settings));
    m_remove->setEnabled(!m_importing);

    m_idleRow->setTitle(qs(CustomGlyphContent::idleTitle(settings)));
    m_idleRow->setDetail(qs(CustomGlyphContent::idleDetail(m_idle.issue)));
    m_idlePreview->showPreview(m_idle.picture);
    m_idlePreview->setVisible(m_idle.picture.has_value());
    m_importIdle->setEnabled(CustomGlyphContent::importIdleEnabled(settings, m_importing));
    m_removeIdle->setVisible(CustomGlyphContent::removeIdleShown(settings));
    m_removeIdle->setEnabled(!m_importing);

    // Shows this panel's last error; std::nullopt presumably clears the note.
    m_issueNote->showText(m_issue);
    m_modelIssueNote->showText(model->status().customGlyphIssue());
}

void CustomGlyphSettingsView::choose(CustomGlyphVariant variant) {
    // Ignored without a picker or while an import is already running.
    if (!m_picker || m_importing)
        return;
    m_importing = true;
    // Refreshing before the picker opens disables the buttons for as long as the dialog is up.
    refresh();
    FilePickerRequest request;
    request.mode = FilePickerRequest::Mode::open;
    request.title = QString::fromUtf8(variant == CustomGlyphVariant::active ? CustomGlyphContent::useActiveIcon
                                                                            : CustomGlyphContent::useIdleIcon);
    request.nameFilters = {QStringLiteral("PNG images (*.png)")};
    // The view may be destroyed before either callback runs; both check self before touching it.
    QPointer<CustomGlyphSettingsView> self(this);
    m_picker->pick(window(), std::move(request), [self, variant](std::optional<std::filesystem::path> chosen) {
        if (!self)
            return;
        const auto model = self->m_model.lock();
        // Cancelling, or a model gone away, only clears the importing flag; m_issue is left as it
        // was.
        if (!chosen || !model) {
            self->m_importing = false;
            self->refresh();
            return;
        }
        model->imports().importCustomGlyph(*chosen, variant, {}, [self](std::exception_ptr failure) {
            if (!self)
                return;
            // Success clears the earlier error; a failure is turned into text, with a fixed
            // fallback sentence.
            self->m_issue = failure ? std::optional<std::string>(failureText(failure, "The PNG couldn't be imported."))
                                    : std::nullopt;
            self->m_importing = false;
            self->refresh();
        });
    });
}

// Works at once, not through a callback. Success clears m_issue and a thrown std::exception puts
// its message there, and the panel refreshes in both cases.
void CustomGlyphSettingsView::remove(bool idleOnly) {
    const auto model = m_model.lock();
    if (!model)
        return;
    try {
        if (idleOnly)
            model->imports().removeCustomIdleGlyph();
        else
            model->imports().removeCustomGlyph();
        m_issue.reset();
    } catch (const std::exception& error) {
        m_issue = error.what();
    }
    refresh();
}

} // namespace oculant
