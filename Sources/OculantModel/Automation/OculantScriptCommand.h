#pragma once

#include "OculantModel/Automation/ScriptValue.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace oculant {

class AutomationService;
struct ScriptDescriptor;

// One command of the scripting suite: identified from its event class and code, the start
// command's options read, then run through the automation service. Refusals of the command
// itself answer at once; everything else answers once the service has.
class OculantScriptCommand {
public:
    static constexpr int wrongThreadNumber = -1708;
    static constexpr int unsupportedNumber = -1700;
    static constexpr int failedNumber = -10000;
    static constexpr std::string_view wrongThreadText =
        "Oculant scripting commands must be delivered on the application thread.";
    static constexpr std::string_view unsupportedText = "Unsupported Oculant scripting command.";

    // Error number 0 and an empty string on success.
    struct Reply {
        int errorNumber = 0;
        std::string errorString;
        ScriptValue value;

        friend bool operator==(const Reply&, const Reply&) = default;
    };

    // `options` is the start command's 'optn' parameter, when it has one; other commands ignore
    // it. `reply` runs exactly once, on the service's thread.
    static void perform(AutomationService& service, bool onApplicationThread, std::uint32_t eventClass,
                        std::uint32_t eventCode, const ScriptDescriptor* options, std::function<void(Reply)> reply);
};

} // namespace oculant
