#pragma once

#include "OculantPlatform/Foundation/UUID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

class AppModel;

// The Closed Lid page as plain values, read afresh from the model at every change: the
// permission's status and its actions, the recovery and older-helper rows, the controller's live
// power setting and lid, the limit pickers' choices and one closed-lid switch per hold.
struct ClosedLidContent {
    struct Status {
        std::string title;
        std::string detail;
        // "Set Up" or "Repair"; no button when absent.
        std::optional<std::string> setUpTitle;
        bool canRemove = false;
        friend bool operator==(const Status&, const Status&) = default;
    };
    struct Recovery {
        std::string title;
        std::string detail;
        bool canRestoreNormalSleep = false;
        friend bool operator==(const Recovery&, const Recovery&) = default;
    };
    struct OlderHelper {
        std::string title;
        std::string detail;
        // Sleep still needs restoring: the row offers "Restore normal sleep" before "Dismiss".
        bool canRestoreNormalSleep = false;
        friend bool operator==(const OlderHelper&, const OlderHelper&) = default;
    };
    // The controller's state while it has one.
    struct Power {
        std::optional<std::string> stopReason;
        std::string setting; // "Off, confirmed", "On, confirmed" or "Needs attention"
        std::string lid;     // "Closed", "Open" or "Unavailable"
        friend bool operator==(const Power&, const Power&) = default;
    };
    struct HoldRow {
        UUID id;
        std::string label;
        bool closedLid = false;
        friend bool operator==(const HoldRow&, const HoldRow&) = default;
    };
    struct Choice {
        int value = 0;
        std::string title;
        friend bool operator==(const Choice&, const Choice&) = default;
    };

    static constexpr const char* permissionEyebrow = "PERMISSION";
    static constexpr const char* limitsEyebrow = "LIMITS";
    static constexpr const char* reasonsEyebrow = "AWAKE REASONS";
    static constexpr const char* automationEyebrow = "AUTOMATION";
    static constexpr const char* armedTitle = "Closed-lid armed";
    static constexpr const char* removeTitle = "Remove";
    static constexpr const char* checkTitle = "Check permission";
    static constexpr const char* refreshTitle = "Refresh";
    static constexpr const char* restoreTitle = "Restore normal sleep";
    static constexpr const char* dismissTitle = "Dismiss";
    static constexpr const char* helperAttentionTitle = "Old helper needs attention";
    static constexpr const char* helperRemovedTitle = "Old helper removed";
    static constexpr const char* powerSettingTitle = "Power setting";
    static constexpr const char* lidTitle = "Lid";
    static constexpr const char* floorTitle = "Closed-lid battery floor";
    static constexpr const char* floorDetail = "Always applies. Minimum 10%, even with other overrides.";
    static constexpr const char* minutesTitle = "Maximum time closed on battery";
    static constexpr const char* minutesDetail =
        "Counts while the lid is closed on battery. Reopening the lid or connecting power resets this limit.";
    static constexpr const char* acOnlyTitle = "Require a power adapter";
    static constexpr const char* soundTitle = "Play a sound when closed-lid stops";
    // The thermal state comes only from the simulated Mac (facts/thermal.json); no Linux sensor
    // is read, and an unknown state keeps closed-lid from starting.
    static constexpr const char* limitsNote =
        "Oculant stops closed-lid when the simulated Mac's thermal state (oculant-sim thermal) is serious or "
        "critical. It reads no Linux temperature sensor, so without a simulated Mac closed-lid doesn't start. Low "
        "Power Mode stops it unless you've enabled the override in Battery & Safety. Changing these limits stops "
        "active closed-lid requests.";
    static constexpr const char* holdDetail = "Keep working with the lid closed";
    static constexpr const char* holdTogglePrefix = "Work with lid closed for ";
    static constexpr const char* ventilationNote =
        "Keep your Mac ventilated. Don't put it in a bag while it works. Oculant checks battery, temperature and "
        "its 90-second lease on its own. If Oculant quits or crashes, it restores normal sleep the next time it opens.";
    static constexpr const char* urlAutomationTitle = "Allow closed-lid automation links";
    static constexpr const char* urlAutomationDetail =
        "Allows lid=closed in oculant:// links. Any website can open these links. Stop still pauses all automation.";

    // A permission or closed-lid operation runs: every control that starts one is disabled.
    bool pending = false;
    Status status;
    std::optional<Recovery> recovery;
    std::optional<OlderHelper> olderHelper;
    std::optional<Power> power;
    std::vector<Choice> floorChoices;
    std::vector<Choice> minutesChoices;
    // In the engine's order; empty means no AWAKE REASONS group.
    std::vector<HoldRow> holds;
    // The stored settings the pickers and switches show.
    int batteryFloor = 0;
    int batteryMinutes = 0;
    bool acOnly = false;
    bool warningSound = false;
    bool urlAutomation = false;

    static ClosedLidContent make(const AppModel& model);

    // The fixed values and the current one, without duplicates, ascending.
    static std::vector<int> choices(std::vector<int> fixed, int current);
    static std::vector<Choice> floorChoicesFor(int current);
    static std::vector<Choice> minutesChoicesFor(int current);
    // "1 minutes", "30 minutes", "1h 0m", "1h 30m", "24h 0m".
    static std::string minutesText(int minutes);
};

} // namespace oculant
