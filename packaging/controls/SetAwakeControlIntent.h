#pragma once

#include <stdexcept>
#include <string_view>

namespace oculant {

// The refusal of the extension's copy of the toggle's intent.
class ControlIntentError : public std::runtime_error {
public:
    static constexpr std::string_view domain = "com.tarnquill.oculant.control";
    static constexpr int code = 1;

    using std::runtime_error::runtime_error;
};

// The Keep Awake toggle's set-value intent as the extension has it. The extension never changes
// anything: only the application's intent of the same name turns keeping awake on or off, so
// this one always fails.
struct SetAwakeControlIntent {
    static constexpr std::string_view title = "Set Keep Awake control";
    static constexpr std::string_view valueTitle = "Keep awake";
    static constexpr std::string_view openApplicationMessage = "Open Oculant to change its awake state.";

    bool value = false;

    // Throws ControlIntentError with openApplicationMessage.
    [[noreturn]] void perform() const;
};

} // namespace oculant
