#pragma once

#include "OculantServices/Shortcuts/AwakeShortcut.h"

#include <functional>
#include <optional>
#include <string>

namespace oculant {

// What the model asks of the person at the machine, and the global shortcuts it hands to the
// desktop. Every call comes on the executor's thread and none blocks: an answer comes later
// through its callable. Real: the application delegate's (alerts, hot keys); stand-in:
// `UnavailableUserAsking` (no one to ask); fake: `FakeUserAsking` (tests/support).
class UserAsking {
  public:
    virtual ~UserAsking() = default;

    // A hold started by hand was refused for the battery floor: may it start anyway?
    virtual void askBatteryOverride(std::optional<double> duration) = 0;
    // Whether closed lid may work on battery ("Keep working with the lid closed on battery?");
    // `answer` gets true only for "Enable Closed-Lid".
    virtual void askClosedLidOnBattery(std::function<void(bool accepted)> answer) = 0;
    // Registers a complete set of global shortcuts; nothing when every one was registered, else
    // the failure's text (the previous registrations then stay).
    virtual std::optional<std::string> assignShortcuts(const ShortcutMap& shortcuts) = 0;
};

// No one to ask: no battery override is offered, closed lid on battery is refused, and
// shortcuts are stored without being registered anywhere.
class UnavailableUserAsking final : public UserAsking {
  public:
    void askBatteryOverride(std::optional<double>) override {}
    void askClosedLidOnBattery(std::function<void(bool)> answer) override { answer(false); }
    std::optional<std::string> assignShortcuts(const ShortcutMap&) override { return std::nullopt; }
};

} // namespace oculant
