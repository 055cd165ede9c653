#pragma once

#include "OculantControl/Agents/AgentHookTool.h"

#include <filesystem>
#include <optional>

namespace oculant {

// Where each agent tool keeps what the hook panels edit, inside the home folder `home`:
// ".claude/settings.json" (claude), ".codex/hooks.json" (codex) and
// ".config/opencode/plugins/oculant.js" (opencode, the adapter plugin).
std::filesystem::path agentHookFile(AgentHookTool tool, const std::filesystem::path& home);

// The command-line tool that hooks and the adapter run: "Contents/MacOS/oculant" of the bundle
// `executable` (a path with links resolved) runs from; nothing for a program outside a bundle.
std::optional<std::filesystem::path> bundledCommandLineTool(const std::filesystem::path& executable);

} // namespace oculant
