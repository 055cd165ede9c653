#pragma once

#include "OculantModel/Automation/AppIntents.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// The desktop entry that makes the application the handler of "oculant:" links:
// "com.tarnquill.oculant.desktop" in $XDG_DATA_HOME/applications (default
// ~/.local/share/applications), starting the application with the links as its arguments.
// Its actions are the app shortcuts: each is named by the shortcut's short title, carries the
// shortcut's phrase as X-Oculant-Phrase and starts the application with one argument.
namespace URLHandlerEntry {

// The key of an action's phrase.
inline constexpr std::string_view phraseKey = "X-Oculant-Phrase";

struct Action {
    std::string_view identifier;
    const AppIntents::Shortcut* shortcut;
    // The application's one argument: the link that does what the shortcut does, or, for the
    // awake status, which no link gives, "--settings": the settings window opens on its
    // Overview, which shows what keeps the Mac awake.
    std::string_view argument;
};

// The actions, in the shortcuts' order.
inline constexpr std::array<Action, 4> actions{{
    {"keep-awake", &AppIntents::shortcuts[0], "oculant://awake"},
    {"stop-keeping-awake", &AppIntents::shortcuts[1], "oculant://stop"},
    {"awake-status", &AppIntents::shortcuts[2], "--settings"},
    {"set-closed-lid", &AppIntents::shortcuts[3], "oculant://awake?lid=closed"},
}};

// The entry's location for the user whose data folder `environment` names; nothing without one.
std::optional<std::filesystem::path> defaultPath(const UserEnvironment& environment);
// The entry's text; throws as DesktopEntry::exec.
std::string text(const std::filesystem::path& program);
// Writes the entry (atomically, creating its folder); throws std::exception with the reason.
void install(const std::filesystem::path& entry, const std::filesystem::path& program);

} // namespace URLHandlerEntry

} // namespace oculant
