/*
 * Builds the General settings page as a vertical stack of groups and ties each switch and picker
 * to an AppSettings field through the model. The constructor only creates and wires controls.
 * refresh then writes the stored settings, the login item's status and the updater's state into
 * them. Each button or switch handler acts on the model or login item first and then calls
 * refresh, so the page shows the resulting state rather than what was clicked. The page holds the
 * model only weakly: handlers and refresh do nothing to the model once it is gone.
 */
#include "OculantUI/Settings/GeneralPage.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantModel/Settings/GeneralContent.h"
#include "OculantServices/Updates/AppUpdating.h"
#include "OculantUI/Platform/QtText.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QVBoxLayout>

namespace oculant {

namespace {

// Every group gets a UTF-8 eyebrow, no second argument and an object name by which it can be
// found.
SettingsGroup* group(const char* eyebrow, const QString& name, QWidget* parent) {
    auto* made = new SettingsGroup(QString::fromUtf8(eyebrow), std::nullopt, parent);
    made->setObjectName(name);
    return made;
}

} // namespace

GeneralPage::GeneralPage(std::weak_ptr<AppModel> model, std::shared_ptr<LoginItem> loginItem, QWidget* parent)
    : SettingsPageView(parent), m_model(std::move(model)), m_loginItem(std::move(loginItem)) {
    setObjectName(QStringLiteral("generalPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    // A hidden widget takes neither space nor spacing in the layout, so the startup group leads
    // the page until something shows this slot.
    m_preferencesFileSlot = new QWidget(this);
    m_preferencesFileSlot->setObjectName(QStringLiteral("preferencesFileSlot"));
    auto* slotLayout = new QVBoxLayout(m_preferencesFileSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_preferencesFileSlot->hide();
    layout->addWidget(m_preferencesFileSlot);

    auto* startup = group(GeneralContent::startupEyebrow, QStringLiteral("generalStartup"), this);
    // The button starts without text; refresh sets it from the login item's status.
    m_loginButton = settingsButton(QString(), false, QStringLiteral("generalLaunchAtLogin"));
    connect(m_loginButton, &QPushButton::clicked, this, [this] {
        // Without a model or a login item the click changes nothing, though refresh still runs in
        // neither case.
        const auto target = m_model.lock();
        if (!target || !m_loginItem)
            return;
        GeneralContent::pressLogin(*m_loginItem, *target);
        refresh();
    });
    m_loginRow = addSettingsRow(*startup, QStringLiteral("Launch at login"), QString(), {m_loginButton});
    // The title goes both to the binding and to the row. The returned BoundSwitch is kept so
    // refresh can show the stored value again.
    const auto addSwitch = [this](SettingsGroup& into, const char* title, const char* detail, const char* name,
                                  bool AppSettings::*field) {
        auto bound = bindSwitch(m_model, QString::fromUtf8(title), QString::fromUtf8(name), field);
        addSettingsRow(into, QString::fromUtf8(title), QString::fromUtf8(detail), {bound.control});
        return bound;
    };
    m_switches.push_back(addSwitch(*startup, "Keep awake at launch", "", "generalStartAtLaunch",
                                   &AppSettings::startAtLaunch));
    m_switches.push_back(addSwitch(*startup, "Keep awake after wake",
                                   "Respects your automation pause and safety limits.", "generalStartAfterWake",
                                   &AppSettings::startAfterWake));
    layout->addWidget(startup);

    auto* behavior = group(GeneralContent::behaviorEyebrow, QStringLiteral("generalBehavior"), this);
    m_dock = bindPicker(m_model, QStringLiteral("Show in Dock"), QStringLiteral("generalDockMode"),
                        GeneralContent::dockItems(), &AppSettings::dockMode);
    addSettingsRow(*behavior, QStringLiteral("Show in Dock"), QString(), {m_dock.control});
    m_clicks = bindPicker(m_model, QStringLiteral("Menu bar clicks"), QStringLiteral("generalMenuBarClicks"),
                          GeneralContent::clickItems(), &AppSettings::swapClicks);
    addSettingsRow(*behavior, QStringLiteral("Menu bar clicks"), QString(), {m_clicks.control});
    m_shortcut = new SettingsText(QString(), SettingsTheme::mono(13), DesignPalette::ink());
    m_shortcut->setObjectName(QStringLiteral("generalShortcut"));
    m_shortcut->setWordWrap(false);
    m_shortcutRow = addSettingsRow(*behavior, QStringLiteral("Global shortcut"), QString(), {m_shortcut});
    layout->addWidget(behavior);

    auto* sleep = group(GeneralContent::sleepEyebrow, QStringLiteral("generalSleep"), this);
    m_switches.push_back(addSwitch(*sleep, "Stop when the Mac sleeps",
                                   "Ends all holds and pauses automation until Resume. Applies to every system sleep.",
                                   "generalStopOnSleep", &AppSettings::stopOnSystemSleep));
    m_switches.push_back(addSwitch(*sleep, "Stop when switching users", "Ends all holds and pauses automation.",
                                   "generalStopOnUserSwitch", &AppSettings::stopOnUserSwitch));
    // Kept apart from m_switches because refresh also enables or disables it, depending on the
    // other settings.
    m_resume = addSwitch(*sleep, "Resume when you return",
                         "Restores the holds that were running when you switched away, with their original deadlines, "
                         "and re-checks triggers. Closed-lid is never restored.",
                         "generalResumeOnReturn", &AppSettings::resumeOnUserReturn);
    layout->addWidget(sleep);

    auto* updates = group(GeneralContent::updatesEyebrow, QStringLiteral("generalUpdates"), this);
    m_checkButton = settingsButton(QStringLiteral("Check for Updates\u2026"), false, QStringLiteral("generalCheckForUpdates"));
    connect(m_checkButton, &QPushButton::clicked, this, [this] {
        if (const auto target = m_model.lock())
            target->lifecycle().checkForUpdates();
        refresh();
    });
    m_updatesRow = addSettingsRow(*updates, QStringLiteral("App updates"), QString(), {m_checkButton});
    // The automatic-checks switch is only made when the updater is available at construction and
    // is never added later. m_automatic and m_automaticRow stay null otherwise, which refresh
    // checks.
    const auto target = m_model.lock();
    if (target && target->updater().isAvailable()) {
        m_automatic = settingsSwitch(QStringLiteral("Check automatically"), QStringLiteral("generalCheckAutomatically"));
        // QCheckBox::clicked fires on user clicks, not on setChecked, so refresh setting the
        // switch does not loop back into this handler.
        connect(m_automatic, &QCheckBox::clicked, this, [this](bool on) {
            if (const auto current = m_model.lock())
                current->lifecycle().setAutomaticUpdateChecks(on);
            refresh(); // shows what the driver now reports
        });
        m_automaticRow = addSettingsRow(*updates, QStringLiteral("Check automatically"),
                                        QStringLiteral("Downloading and installing always asks first."), {m_automatic});
    }
    layout->addWidget(updates);
    // This first refresh fills every empty text and shows the stored values before the page is
    // seen.
    refresh();
}

void GeneralPage::refresh() {
    const auto model = m_model.lock();
    // With the model gone, every control keeps what it last showed.
    if (!model)
        return;
    const AppSettings& settings = model->settings();
    // With no login item the page shows the texts for an unregistered item, with the button
    // disabled.
    const auto status = m_loginItem ? m_loginItem->service().status() : LoginItemService::Status::notRegistered;
    m_loginRow->setDetail(qs(GeneralContent::loginDetail(status)));
    m_loginButton->setText(qs(GeneralContent::loginButtonTitle(status)));
    m_loginButton->setEnabled(m_loginItem != nullptr);
    for (const auto& bound : m_switches)
        bound.show(settings);
    m_resume.show(settings, GeneralContent::resumeEnabled(settings));
    m_dock.show(settings);
    m_clicks.show(settings);
    m_shortcut->setText(qs(GeneralContent::shortcutText(settings.shortcuts)));
    m_shortcutRow->setDetail(qs(GeneralContent::shortcutDetail(settings.shortcuts)));
    // A disabled set is a problem: its detail is said in the problem colour.
    if (const bool disabled = GeneralContent::shortcutDisabled(settings.shortcuts);
        m_shortcutDisabled != disabled) {
        m_shortcutDisabled = disabled;
        SettingsTheme::setTextColor(*m_shortcutRow->detailLabel(),
                                    disabled ? DesignPalette::danger() : DesignPalette::ink2());
    }
    const AppUpdating& updater = model->updater();
    m_updatesRow->setDetail(qs(updater.statusText()));
    m_checkButton->setEnabled(updater.canCheckForUpdates());
    // A null switch means the updater was unavailable when the page was made.
    if (m_automatic)
        showSwitch(m_automatic, updater.automaticallyChecksForUpdates());
}

} // namespace oculant
