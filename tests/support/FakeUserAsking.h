#pragma once

#include "OculantModel/UserAsking.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace oculant::test {

// The user's questions as a test answers them. Each question goes to its callable when the test
// set one; otherwise no battery override is offered, closed lid on battery is refused at once,
// and every shortcut set registers.
class FakeUserAsking final : public UserAsking {
  public:
    std::function<void(std::optional<double> duration)> batteryOverride;
    std::function<void(std::function<void(bool accepted)> answer)> closedLidOnBattery;
    std::function<std::optional<std::string>(const ShortcutMap&)> shortcuts;

    void askBatteryOverride(std::optional<double> duration) override {
        if (batteryOverride)
            batteryOverride(duration);
    }
    void askClosedLidOnBattery(std::function<void(bool)> answer) override {
        if (closedLidOnBattery)
            return closedLidOnBattery(std::move(answer));
        answer(false);
    }
    std::optional<std::string> assignShortcuts(const ShortcutMap& set) override {
        return shortcuts ? shortcuts(set) : std::nullopt;
    }
};

} // namespace oculant::test
