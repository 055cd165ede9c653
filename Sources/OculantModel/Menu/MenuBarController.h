#pragma once

#include "OculantModel/AppModel.h"
#include "OculantModel/Menu/ClockWatch.h"
#include "OculantServices/Glyphs/GlyphImage.h"
#include "OculantServices/Glyphs/Motion.h"
#include "OculantModel/Menu/AwakeMenu.h"
#include "OculantModel/Menu/MenuSpec.h"
#include "OculantModel/Menu/StatusItemHosting.h"
#include "OculantPlatform/Foundation/Executor.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace oculant {

class AccessibilitySettingsSource;
class Clock;

// The application's one status item: its picture (a frame of the chosen glyph, or the imported
// icon), the attention mark, the countdown, the tooltip and the dimming, redrawn at every
// `refresh()`; its clicks open the awake menu or toggle keeping awake. While holds exist, built-in
// glyphs move in two-second bursts at every state change and then at the glyph's micro-motion
// period, shown at every eighth of a second of a burst; the controller wakes only at the eighths
// whose frame differs from the one on show, and not at all while the host says the item cannot
// be seen. Main thread only; timers run on the executor and hold the controller weakly.
class MenuBarController : public std::enable_shared_from_this<MenuBarController> {
public:
    static std::shared_ptr<MenuBarController> create(std::shared_ptr<AppModel> model, StatusItemHosting& host,
                                                     const AccessibilitySettingsSource& accessibility, Executor& executor,
                                                     const Clock& clock, AwakeMenuActions actions);
    ~MenuBarController();

    MenuBarController(const MenuBarController&) = delete;
    MenuBarController& operator=(const MenuBarController&) = delete;

    // Redraws the item from the model, and the open menu's status. Called for every change of the
    // model and when the display accommodations change; a call made while one runs is dropped.
    void refresh();
    // Builds a new awake menu and shows it from the item.
    void showMenu();
    // A click on the item: one button opens the menu, the other toggles keeping awake
    // (`swapClicks` exchanges them).
    void clicked(StatusItemClick click);
    // Ends the timers and takes the item off show; the controller draws nothing afterwards.
    void stop();

    // The menu-bar micro-motion period in seconds for `glyph` and `motion`.
    static double microMotionPeriod(Glyph glyph, Motion motion);

    // Observed state, for tests: whether a burst is under way (its next change of frame is
    // waited for), and whether the motion waits for a change of frame at all (in this burst or a
    // later one).
    bool bursting() const;
    bool hasMicroMotion() const { return m_motion.has_value(); }
    const std::string& lastFrame() const { return m_lastFrame; }
    bool menuOpen() const { return m_openMenu; }
    bool holdsPresentedMenu() const { return m_presentedMenu != nullptr; }

    static constexpr const char* glyphFailureMessage = "The selected menu bar glyph couldn't be loaded.";

private:
    MenuBarController(std::shared_ptr<AppModel> model, StatusItemHosting& host,
                      const AccessibilitySettingsSource& accessibility, Executor& executor, const Clock& clock,
                      AwakeMenuActions actions);

    void refreshSteps();
    // Whether the glyph moves: awake, a built-in glyph that moves, motion on and Reduce Motion
    // off, as of the last restart.
    bool animates() const { return m_period > 0; }
    // The start of the latest burst at or before `moment`: the restart, then every micro-motion
    // period after it.
    double burstBegan(double moment) const;
    // The name of the frame shown at `moment`.
    std::string frameNameAt(double moment) const;
    // The image key of `frameName` as the item stands now.
    std::string imageKey(const std::string& frameName) const;
    // Waits for the next eighth of a second of a burst, after now, whose frame differs from the
    // one on show; nothing while the glyph stands still or the item cannot be seen.
    void scheduleMotion();
    void seenChanged();
    // `at`: the moment whose frame is shown, when a timer stands for it (the timer may fire a
    // little before it).
    void updateImage(std::optional<double> at = std::nullopt);
    void invalidate(std::optional<TimerID>& timer);
    bool closedLidArmed() const;
    void menuWillOpen();
    void menuDidClose();

    std::shared_ptr<AppModel> m_model;
    StatusItemHosting& m_host;
    const AccessibilitySettingsSource& m_accessibility;
    Executor& m_executor;
    const Clock& m_clock;
    AwakeMenuActions m_actions;

    bool m_wasAwake = false;
    double m_began;
    // The micro-motion period while the glyph moves, else 0.
    double m_period = 0;
    // The wait for the next change of frame, and the start of the burst it belongs to.
    std::optional<TimerID> m_motion;
    double m_motionBurst = 0;
    std::map<std::string, GlyphImage> m_cache;
    std::string m_lastFrame;
    std::optional<std::string> m_lastGlyphIdentity;
    std::optional<Motion> m_lastMotion;
    bool m_reducedMotion = false;
    bool m_openMenu = false;
    std::shared_ptr<MenuSpec> m_presentedMenu;
    // The tooltip can be seen at any moment: its status line follows the clock while the item
    // lives.
    ClockWatch m_clockWatch;
    std::uint64_t m_menuGeneration = 0;
    bool m_refreshing = false;
    bool m_stopped = false;
    // Whether the item was put on show (after its first picture).
    bool m_shown = false;
};

} // namespace oculant
