/*
 * Keeps the settings window's selected and focused page and turns sidebar clicks, arrow keys and
 * navigation requests into selections. It also decides the welcome and recovery cards, and it runs
 * the unreadable-settings reset, keeping its note or error for the card.
 */
#include "OculantModel/Settings/SettingsContentState.h"
#include "OculantPlatform/Foundation/FileErrorText.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/Settings/SettingsNavigation.h"

#include <algorithm>

namespace oculant {

void SettingsContentState::select(SettingsPage page) {
    m_page = page;
    m_focusedPage = page;
}

void SettingsContentState::move(Move direction) {
    if (direction != Move::up && direction != Move::down)
        return;
    const auto& pages = allSettingsPages();
    // Falls back from the focused page to the selected page, then to the first page.
    const SettingsPage start = m_focusedPage.value_or(m_page.value_or(pages.front()));
    const auto last = static_cast<long>(pages.size()) - 1;
    // Clamping keeps the ends: with the first page focused, up gives -1, which clamps to 0 and
    // selects the first page again.
    const long position = static_cast<long>(sidebarIndex(start)) + (direction == Move::up ? -1 : 1);
    select(pages[static_cast<std::size_t>(std::clamp(position, 0L, last))]);
}

bool SettingsContentState::applyRequestedPage(SettingsNavigation& navigation) {
    const auto requested = navigation.requested();
    if (!requested)
        return false;
    select(*requested);
    if (navigation.requested())
        navigation.setRequested(std::nullopt);
    return true;
}

bool SettingsContentState::showsWelcome(const AppModel& model) {
    return !model.settings().onboardingComplete && !model.settingsRecoveryIssue();
}

bool SettingsContentState::showsRecovery(const AppModel& model) { return model.settingsRecoveryIssue().has_value(); }

std::string SettingsContentState::pageHeading(SettingsPage page) {
    std::string heading(title(page));
    // Only ASCII a–z are raised; other bytes, including those of multibyte characters, pass
    // through unchanged.
    std::transform(heading.begin(), heading.end(), heading.begin(), [](unsigned char character) {
        return static_cast<char>(character >= 'a' && character <= 'z' ? character - 'a' + 'A' : character);
    });
    return heading;
}

std::optional<std::string> SettingsContentState::recoveryMessage(const AppModel& model) {
    const auto& message = model.message();
    // A message starting with the prefix only repeats the issue the card already shows, so it is
    // dropped.
    if (!message || message->starts_with(unreadableMessagePrefix))
        return std::nullopt;
    return message;
}

void SettingsContentState::resetUnreadableSettings(AppModel& model) {
    try {
        const auto copy = model.settingsChanges().resetUnreadableSettings();
        m_recoveryError.reset();
        m_recoveryNote = std::string(resetNotePrefix) + copy.string();
    } catch (const std::exception& error) {
        // The earlier note is left as it is; only the error changes.
        m_recoveryError = failureText(error);
    }
}

void completeOnboarding(AppModel& model) {
    if (model.settings().onboardingComplete)
        return;
    // Copies the whole settings so that only the onboarding flag differs in what is written.
    AppSettings settings = model.settings();
    settings.onboardingComplete = true;
    model.settingsChanges().setSettings(settings);
}

} // namespace oculant
