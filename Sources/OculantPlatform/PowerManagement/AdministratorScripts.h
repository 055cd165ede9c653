#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// The closed-lid sudo rule and the three shell scripts that install it, remove it and turn sleep
// back on behind the administrator prompt. They are constants: no user text or path ever goes
// into them. The simulated Mac's stand-in osascript recognises exactly these scripts.
struct AdministratorScripts {
    AdministratorScripts() = delete;

    static constexpr std::string_view rulePath = "/private/etc/sudoers.d/oculant";
    static constexpr std::string_view ruleLine1 =
        "Cmnd_Alias OCULANT_PMSET = /usr/bin/pmset -a disablesleep 0, /usr/bin/pmset -a disablesleep 1";
    static constexpr std::string_view ruleLine2 = "%admin ALL=(root) NOPASSWD: OCULANT_PMSET";
    // Both lines, each ended by a line feed: 136 bytes.
    static constexpr std::string_view ruleContent =
        "Cmnd_Alias OCULANT_PMSET = /usr/bin/pmset -a disablesleep 0, /usr/bin/pmset -a disablesleep 1\n"
        "%admin ALL=(root) NOPASSWD: OCULANT_PMSET\n";

    // Writes the rule into a private temporary file, checks it with visudo, copies it root:wheel
    // 0440 to a staging name beside the rule, renames it into place, and checks the installed
    // file again (deleting it when that fails).
    static const std::string& installScript();
    static const std::string& removeScript();
    static const std::string& restoreScript();

    // The AppleScript source that runs `script` with administrator privileges: backslashes
    // doubled, then double quotes escaped, inside `do shell script "…" with administrator
    // privileges`.
    static std::string wrap(std::string_view script);
    // The shell script inside such a source; nothing when the source has any other form.
    static std::optional<std::string> unwrap(std::string_view source);
};

} // namespace oculant
