// The result of one run of the user's power script.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

// How one run of the user's power script ended.
struct UserScriptRun {
    enum class Kind { finished, missing, timedOut };
    Kind kind = Kind::missing;
    std::string output;                        // `finished`: standard output, invalid UTF-8 replaced
    std::optional<std::int32_t> failureStatus; // `finished`: absent when the script succeeded

    static UserScriptRun finished(std::string output, std::optional<std::int32_t> failureStatus) {
        return {Kind::finished, std::move(output), failureStatus};
    }
    static UserScriptRun missing() { return {Kind::missing, {}, std::nullopt}; }
    static UserScriptRun timedOut() { return {Kind::timedOut, {}, std::nullopt}; }

    // `finished` only: the first piece of the output split at white space.
    std::optional<std::string> firstWord() const;

    friend bool operator==(const UserScriptRun&, const UserScriptRun&) = default;
};

// Runs the user's power script once with the given arguments. Blocks (at most a few seconds);
// never throws.
//
// Real implementation: `LiveUserScriptLauncher`. No stand-in: a script that is not there is a
// `missing` run. Fake: `ScriptedLauncher` in tests/OculantCore/ClosedLid/UserScriptPowerTests.cpp.
class UserScriptLaunching {
public:
    virtual ~UserScriptLaunching() = default;
    virtual UserScriptRun run(const std::vector<std::string>& arguments) = 0;
};

} // namespace oculant
