#pragma once

#include "OculantPlatform/Foundation/UserEnvironment.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QWidget;

namespace oculant {

// How "Choose app…" lets the user pick an application: shown window-modally over `parent`
// (open(), never exec()); `done` runs once, on the main thread, with the chosen application's
// bundle identifier, or nothing when the user cancels or there is nothing to choose.
//
// Real implementation: `makeRunningApplicationChooser(...)`. No stand-in: with nothing to choose
// it says so. Fake: `FakeApplicationChooser` in tests/OculantUI/Triggers/ConditionEditorsTests.cpp,
// which answers at once.
class ApplicationChoosing {
public:
    virtual ~ApplicationChoosing() = default;
    virtual void choose(QWidget* parent, std::function<void(std::optional<std::string>)> done) = 0;
};

// Offers the running applications `running` lists (by bundle identifier, in the order a file
// browser lists names in the locale of `user`): the trigger sources' applications, which only
// the simulated Mac has.
// Linux has no list of application bundles: without a simulated Mac the chooser offers none and
// says so.
std::shared_ptr<ApplicationChoosing>
makeRunningApplicationChooser(std::function<std::set<std::string>()> running, UserEnvironment user);

} // namespace oculant
