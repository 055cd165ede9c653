#pragma once

#include "OculantModel/Settings/PageIdentity.h"
#include "OculantModel/Settings/SettingsPage.h"

#include <optional>
#include <string>

namespace oculant {

class AppModel;
class SettingsNavigation;

// The settings content frame's own state and the decisions it makes: the selected and focused
// page, the sidebar's arrow keys, the requested page, the welcome and recovery cards. Plain
// values; the widgets render them and call these operations. It lives as long as the window.
class SettingsContentState {
public:
    enum class Move { up, down, left, right };

    // The sidebar's texts and the recovery card's (the system's own sentences).
    static constexpr const char* welcomeTitle = "Meet your awake button";
    static constexpr const char* welcomeText =
        "Click the eyes in the menu bar to open Oculant. Right-click to start or stop. Pick your look in Menu "
        "Bar, or change clicks in General.";
    static constexpr const char* getStartedTitle = "Get started";
    static constexpr const char* recoveryTitle = "Settings couldn't be read";
    static constexpr const char* recoveryExplanation =
        "No saved timers were restored. Holds and automation stay off until you recover settings, so unreadable "
        "battery and safety preferences can't be bypassed.";
    static constexpr const char* recoveryResetText =
        "Reset saves a private copy of the unreadable file and restores defaults. Triggers and history are kept. "
        "Automation stays paused until you resume it.";
    static constexpr const char* resetButtonTitle = "Reset unreadable settings\u2026";
    static constexpr const char* resetAlertTitle = "Reset unreadable settings?";
    static constexpr const char* resetAlertMessage =
        "Your previous file will be saved privately before defaults are written. Saved timers won't restart. "
        "Review Battery & Safety before starting another hold.";
    static constexpr const char* resetConfirmTitle = "Reset settings";
    static constexpr const char* resetCancelTitle = "Cancel";
    static constexpr const char* resetNotePrefix = "Settings reset. Automation is paused. Previous settings: ";
    // The model's start-up message in recovery, which the card already shows as the issue.
    static constexpr const char* unreadableMessagePrefix = "Couldn't read settings:";

    const std::optional<SettingsPage>& page() const { return m_page; }
    const std::optional<SettingsPage>& focusedPage() const { return m_focusedPage; }
    // The page the page area shows: the selected one, the Overview when none is.
    SettingsPage shownPage() const { return m_page.value_or(SettingsPage::overview); }
    PageIdentity identity(int sheetEpoch) const { return {m_page, sheetEpoch}; }

    // A click on (or activation of) a sidebar item: it becomes the selected and focused page.
    void select(SettingsPage page);
    // Keyboard focus moved to an item without selecting it.
    void focus(std::optional<SettingsPage> page) { m_focusedPage = page; }
    // The page list's arrow keys: up and down move from the focused page (else the selected,
    // else the first) by one, clamped at both ends, and select; left and right do nothing.
    void move(Move direction);
    // Takes the navigation's requested page, if any, as the selected and focused page and
    // consumes the request. True when there was one.
    bool applyRequestedPage(SettingsNavigation& navigation);

    // The welcome card: until onboarding is complete, unless the settings are in recovery.
    static bool showsWelcome(const AppModel& model);
    // The recovery card replaces every page while the settings file is unreadable.
    static bool showsRecovery(const AppModel& model);
    // The page title as shown: the title in upper case.
    static std::string pageHeading(SettingsPage page);
    // The model's message on the recovery card, unless it only repeats the unreadable file's issue.
    static std::optional<std::string> recoveryMessage(const AppModel& model);

    // "Reset settings" in the confirmation: on success the note names the private copy and the
    // error goes; on failure the error is the failure's description and the note stays.
    void resetUnreadableSettings(AppModel& model);
    const std::optional<std::string>& recoveryNote() const { return m_recoveryNote; }
    const std::optional<std::string>& recoveryError() const { return m_recoveryError; }

private:
    std::optional<SettingsPage> m_page = SettingsPage::overview;
    std::optional<SettingsPage> m_focusedPage;
    std::optional<std::string> m_recoveryNote;
    std::optional<std::string> m_recoveryError;
};

// Ends onboarding: writes the settings with `onboardingComplete` set through the model's
// setter (which refuses, and says so, while the settings are in recovery). Nothing when it is
// already complete.
void completeOnboarding(AppModel& model);

} // namespace oculant
