#pragma once

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/ClockWatch.h"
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
// period. Main thread only; timers run on the executor and hold the controller weakly.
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

    // Observed state, for tests.
    bool bursting() const { return m_burst.has_value(); }
    bool hasMicroMotion() const { return m_microMotion.has_value(); }
    const std::string& lastFrame() const { return m_lastFrame; }
    bool menuOpen() const { return m_openMenu; }
    bool holdsPresentedMenu() const { return m_presentedMenu != nullptr; }

    static constexpr const char* glyphFailureMessage = "The selected menu bar glyph couldn't be loaded.";

private:
    MenuBarController(std::shared_ptr<AppModel> model, StatusItemHosting& host,
                      const AccessibilitySettingsSource& accessibility, Executor& executor, const Clock& clock,
                      AwakeMenuActions actions);

    void refreshSteps();
    void animateBurst();
    // Waits for the next eighth of a second of the burst at which the glyph's frame changes,
    // from step `step` on; the burst ends when none does before its end.
    void scheduleBurstStep(int step);
    // `at`: the moment whose frame is shown, when a timer stands for it (the timer may fire a
    // little before it).
    void updateImage(std::optional<double> at = std::nullopt);
    void invalidate(std::optional<TimerID>& timer);
    // A repeating timer whose block says whether it goes on.
    TimerID makeTimer(double interval, std::function<bool(MenuBarController&)> block);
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
    double m_eyeMotionBegan;
    std::optional<TimerID> m_burst;
    std::optional<TimerID> m_microMotion;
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
