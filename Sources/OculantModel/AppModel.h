#pragma once

#include "OculantModel/ModelCore.h"

#include <memory>

namespace oculant {

class AutomationFeature;
class ClosedLidFeature;
class ControlFeature;
class CustomGlyphStoring;
class DriveAliveControlling;
class FeedbackControlling;
class HistoryFeature;
class HoldsFeature;
class ImportsFeature;
class LifecycleFeature;
class SettingsFeature;
class StatusPresentation;
class TriggersFeature;
class UserAsking;
struct AppServices;

// The application's one model object: it owns the shared core (the engine, the settings in
// force, the message, the commit and the change notices) and one object per feature, and hands
// each feature out. Everything runs on the executor's thread; no Qt in here. Observers hear of
// changes through `observe`; the shell's views listen through one Qt adapter.
class AppModel final : public std::enable_shared_from_this<AppModel>, private ChangeFollowing {
  public:
    // Every load failure becomes a state of the model; only an incomplete record of services
    // is refused (std::invalid_argument).
    static std::shared_ptr<AppModel> create(AppServices services);
    ~AppModel() override;

    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // One-time start.
    void begin();

    // --- The features ---
    HoldsFeature& holds();
    const HoldsFeature& holds() const;
    TriggersFeature& triggers();
    const TriggersFeature& triggers() const;
    ClosedLidFeature& closedLid();
    const ClosedLidFeature& closedLid() const;
    HistoryFeature& history();
    const HistoryFeature& history() const;
    SettingsFeature& settingsChanges();
    const SettingsFeature& settingsChanges() const;
    StatusPresentation& status();
    const StatusPresentation& status() const;
    ImportsFeature& imports();
    LifecycleFeature& lifecycle();
    const LifecycleFeature& lifecycle() const;
    ControlFeature& control();
    AutomationFeature& automation();

    // --- What nearly every view reads ---
    const WakeEngine& engine() const { return m_core.engine(); }
    const AppSettings& settings() const { return m_core.settings(); }
    const std::optional<std::string>& message() const { return m_core.message(); }
    void setMessage(std::optional<std::string> message) { m_core.setMessage(std::move(message)); }
    // What the user's own action achieved, shown until something happens after it
    // (`ModelCore::setNotice`).
    void setNotice(std::string notice) { m_core.setNotice(std::move(notice)); }
    // The general change notice (`ModelField::change`), for views that changed the model's
    // state through the message.
    void announceChange() { m_core.announceChange(); }
    // Tells the user of every entry in the state folder that was set aside (or an empty folder
    // removed) for a file of Oculant's since the last call, naming where it went: by this process,
    // or by a crash-recovery watchdog, which notes them in the state folder.
    void tellSetAsideEntries();
    Date now() const { return m_core.now(); }
    // The user's calendar, whose zone and locale views show clock times, schedules and weekdays
    // in; and the user's environment it comes from (folders, locale).
    Calendar calendar() const { return m_core.calendar(); }
    const UserEnvironment& user() const { return m_core.user(); }
    const std::optional<std::string>& settingsRecoveryIssue() const { return m_core.settingsRecoveryIssue(); }
    bool hasBegun() const { return m_core.hasBegun(); }
    bool stopped() const { return m_core.stopped(); }
    bool preparingToQuit() const { return m_core.preparingToQuit(); }
    // Holds in memory that holds.json does not hold yet: a save failed, and is tried again.
    bool unsavedHolds() const { return m_core.unsaved(); }

    // The one way to hear of changes: every notice names its field (or `ModelField::change`).
    // Observers are called on the executor's thread and may remove themselves while told.
    using ObserverID = ModelCore::ObserverID;
    ObserverID observe(std::function<void(ModelField)> observer) {
        return m_core.observe(std::move(observer));
    }
    void removeObserver(ObserverID id) { m_core.removeObserver(id); }
    std::size_t observerCount() const { return m_core.observerCount(); }

    // --- Services, to read their state; they change only through the features ---
    // The settings page's permission refresh, test notice and sound previews use it directly.
    const FeedbackControlling& feedback() const { return *m_feedback; }
    FeedbackControlling& feedback() { return *m_feedback; }
    const DriveAliveControlling& driveAlive() const { return *m_driveAlive; }
    const AppUpdating& updater() const { return m_core.updater(); }
    const SocketEndpoint& endpoint() const { return m_core.endpoint(); }
    const std::filesystem::path& stateDirectory() const { return m_core.stateDirectory(); }
    // The holds file, for the shell's watch of it, and that watch's notices (StateStore's change
    // notices). Only the model writes it.
    std::filesystem::path holdsFile() const { return m_core.holdsFile(); }
    void noticeHoldsFileChanges(bool on) const { m_core.noticeHoldsFileChanges(on); }
    void holdsFileChanged() const { m_core.holdsFileChanged(); }
    // This application's process id, as its power assertions are listed under.
    int processID() const { return m_processID; }

    // Seconds between assertion re-synchronisations and history checkpoints while holds stay
    // unchanged (see ModelCore).
    static constexpr double refreshInterval = ModelCore::refreshInterval;

  private:
    struct Launch;
    AppModel(AppServices& services, Launch& launch);
    void wireCallbacks();

    // The features' steps of a commit and of a settings change, in order.
    void holdsEdited(WakeEngine& engine) override;
    void holdsChanging() override;
    void recordHistory() override;
    void assertionsSynchronized(bool held) override;
    void closedLidResetAsked() override;
    void holdsCommitted(bool stands) override;
    void settingsApplied(const AppSettings& previous) override;

    int m_processID;
    std::shared_ptr<UserAsking> m_asking;
    std::unique_ptr<FeedbackControlling> m_feedback;
    std::unique_ptr<DriveAliveControlling> m_driveAlive;
    std::unique_ptr<CustomGlyphStoring> m_customGlyphs;
    ModelCore m_core;
    // Each feature, built in order after the core (see AppModel.cpp).
    struct Features;
    std::unique_ptr<Features> m_features;
};

} // namespace oculant
