#pragma once

#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/PowerManagement/AdministratorScripts.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// The sudo rule the closed-lid permission installs, at /private/etc/sudoers.d/oculant: owner
// root, group wheel, mode 0440, exactly these 136 bytes.
struct SudoRule {
    static constexpr std::string_view path = AdministratorScripts::rulePath;
    static constexpr std::string_view content = AdministratorScripts::ruleContent;
};

// Owners the simulated Mac records for its system files, since a user can't chown a file to
// root: facts/file-owners.json, {"/private/etc/sudoers.d/oculant": {"group": 0, "owner": 0}}.
// A file without a record belongs to whoever owns it on disk. Default: no records.
struct SimulatedFileOwners {
    static constexpr std::string_view group = "file-owners";

    struct Owner {
        std::uint32_t owner = 0;
        std::uint32_t group = 0;
        friend bool operator==(const Owner&, const Owner&) = default;
    };
    std::map<std::string, Owner> files; // by macOS path

    JSON toJSON() const;
    static SimulatedFileOwners fromJSON(const JSON& value); // strict; throws JSONDecodeError

    friend bool operator==(const SimulatedFileOwners&, const SimulatedFileOwners&) = default;
};

// How the stand-in sudo and pmset behave: facts/commands.json,
//   {"pmset": {"fail": null | {"status": Int32, "text": String}, "hang": Bool, "stuck": Bool
//              [, "crashCaller": null | Int32]},
//    "sudo": {"fail": null | {...}, "hang": Bool}}
// A hanging command waits until it is killed; a failing one writes the text to standard error
// and exits with the status; a stuck pmset changes only the live sleep setting and leaves the
// stored one as it was. With "crashCaller" (milliseconds, 0 to 60000), a pmset that turns sleep
// off first kills the process that started it, waits that long and only then changes the
// setting, as a command left running by a crash does; "crashCaller" is written only when set.
// Default: both behave normally.
struct SimulatedCommands {
    static constexpr std::string_view group = "commands";
    static constexpr std::int32_t longestCrashCallerDelay = 60000;

    struct Failure {
        std::int32_t status = 1;
        std::string text;
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    struct Behavior {
        std::optional<Failure> fail;
        bool hang = false;
        bool stuck = false; // pmset only
        std::optional<std::int32_t> crashCaller = std::nullopt; // pmset only: milliseconds
        friend bool operator==(const Behavior&, const Behavior&) = default;
    };
    Behavior pmset;
    Behavior sudo;

    JSON toJSON() const;
    static SimulatedCommands fromJSON(const JSON& value);

    friend bool operator==(const SimulatedCommands&, const SimulatedCommands&) = default;
};

} // namespace oculant
