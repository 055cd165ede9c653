/*
 * Builds the fixed shell scripts for the closed-lid sudo rule once each, holding them in
 * function-local statics, and converts between a shell script and the AppleScript source that runs
 * it with administrator privileges. wrap and unwrap are inverses: unwrap(wrap(s)) gives s back for
 * any s, and unwrap refuses every source that wrap could not have produced.
 */
#include "OculantPlatform/PowerManagement/AdministratorScripts.h"

#include <initializer_list>

namespace oculant {

namespace {

constexpr std::string_view prefix = "do shell script \"";
constexpr std::string_view suffix = "\" with administrator privileges";

// Commands are joined with "; ", so under set -eu the first failing command ends the script; an
// empty list gives an empty string.
std::string joined(std::initializer_list<std::string> commands) {
    std::string script;
    for (const auto& command : commands) {
        if (!script.empty())
            script += "; ";
        script += command;
    }
    return script;
}

} // namespace

const std::string& AdministratorScripts::installScript() {
    // The lambda runs on the first call only and the static keeps its string for the rest of the
    // process, so the returned reference stays valid.
    static const std::string script = [] {
        const std::string path(rulePath);
        // The order matters: the rule goes to a mktemp file under root's folder, is validated, is
        // installed with its final owner and mode under a staging name beginning with a dot, and
        // only then is renamed over the rule path. The EXIT trap removes both temporaries on
        // success and failure alike.
        return joined({
            "set -eu",
            "umask 077",
            "tmp=$(/usr/bin/mktemp /private/var/root/oculant-sudoers.XXXXXX)",
            "stage=/private/etc/sudoers.d/.oculant-staging",
            "trap '/bin/rm -f \"$tmp\" \"$stage\"' EXIT",
            "/usr/bin/printf '%s\\n%s\\n' '" + std::string(ruleLine1) + "' '" + std::string(ruleLine2) +
                "' > \"$tmp\"",
            "/usr/sbin/visudo -cf \"$tmp\"",
            "/usr/bin/install -o root -g wheel -m 0440 \"$tmp\" \"$stage\"",
            "/bin/mv -f \"$stage\" " + path,
            "/usr/sbin/visudo -cf " + path + " || { /bin/rm -f " + path + "; exit 1; }",
        });
    }();
    return script;
}

const std::string& AdministratorScripts::removeScript() {
    static const std::string script = [] {
        const std::string path(rulePath);
        // Removal succeeds only when the file is gone afterwards, since rm -f alone also succeeds
        // when the rule is missing.
        return joined({"set -eu", "/bin/rm -f " + path, "test ! -e " + path});
    }();
    return script;
}

const std::string& AdministratorScripts::restoreScript() {
    static const std::string script = "/usr/bin/pmset -a disablesleep 0";
    return script;
}

// Each character is handled once, so a backslash added before a quote is never doubled again; e.g.
// a\"b becomes a\\\"b.
std::string AdministratorScripts::wrap(std::string_view script) {
    std::string escaped;
    for (char c : script) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else
            escaped += c;
    }
    return std::string(prefix) + escaped + std::string(suffix);
}

std::optional<std::string> AdministratorScripts::unwrap(std::string_view source) {
    // The length check keeps the body length computed below from underflowing.
    if (source.size() < prefix.size() + suffix.size() || !source.starts_with(prefix) || !source.ends_with(suffix))
        return std::nullopt;
    const std::string_view body = source.substr(prefix.size(), source.size() - prefix.size() - suffix.size());
    std::string script;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '"')
            return std::nullopt;
        if (body[i] != '\\') {
            script += body[i];
            continue;
        }
        // A backslash must be followed by another backslash or a quote; a trailing one or any
        // other escape refuses the source.
        if (++i == body.size() || (body[i] != '\\' && body[i] != '"'))
            return std::nullopt;
        script += body[i];
    }
    return script;
}

} // namespace oculant
