#pragma once

#include "OculantModel/Automation/ScriptStartOptions.h"
#include "OculantPlatform/Foundation/UUID.h"
#include "OculantServices/Shortcuts/ShortcutAction.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace oculant {

class ClosedLidFeature;
class ControlFeature;
class HoldsFeature;
class ModelCore;
class TriggersFeature;

// The entry points of links, scripting, Shortcuts and global shortcuts. Links go through the
// control requests like the socket's; the rest are what a control request cannot say. Every
// completion runs on the executor's thread, possibly later. Reaches the holds, closed lid, the
// triggers and the control requests.
class AutomationFeature {
  public:
    AutomationFeature(ModelCore& core, HoldsFeature& holds, ClosedLidFeature& closedLid,
                      TriggersFeature& triggers, ControlFeature& control);

    AutomationFeature(const AutomationFeature&) = delete;
    AutomationFeature& operator=(const AutomationFeature&) = delete;

    // One "oculant://" link: the link switches, the parser, then the request through `control`
    // with origin `url`. The outcome is left in the message; `done` runs once it is decided.
    void openURL(const std::string& url, std::function<void()> done = {});
    // The scripted start, which replaces every earlier scripted hold. `done` gets the new hold's
    // id, or the failure: InputError, WakeError, the save's error or a closed-lid error.
    using ScriptStartDone = std::function<void(std::optional<UUID> id, std::exception_ptr error)>;
    void startScript(const ScriptStartOptions& options, ScriptStartDone done);
    // The hold a scripted closed-lid command acts on: the only active scripted hold, else the
    // only active hold. Throws InputError.
    UUID scriptClosedLidTarget() const;
    // Closed lid on or off for one hold on behalf of automation (no battery-warning prompt).
    // `done` gets nothing or the failure: WakeError, InputError or a closed-lid error.
    void setClosedLid(UUID id, bool enabled, std::function<void(std::exception_ptr)> done);
    // The automation switch of trigger rules. Throws InputError or the settings change's error.
    void setTriggersEnabled(bool enabled);
    // Display sleep prevented or allowed for every hold, or for the next ones when there is
    // none. Throws InputError or the settings change's error.
    void setScriptDisplayAwake(bool awake);
    // What a pressed global shortcut does. `openMenu` is the status item's: the model does
    // nothing for it.
    void performShortcut(ShortcutAction action);

  private:
    ModelCore& m_core;
    HoldsFeature& m_holds;
    ClosedLidFeature& m_closedLid;
    TriggersFeature& m_triggers;
    ControlFeature& m_control;
};

} // namespace oculant
