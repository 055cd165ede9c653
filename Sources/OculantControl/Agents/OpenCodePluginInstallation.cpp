#include "OculantControl/Agents/OpenCodePluginInstallation.h"

#include "OculantControl/Agents/AgentFileEditing.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <cerrno>
#include <unistd.h>

namespace oculant {

namespace {

constexpr const char* differentPlugin = "A different plugin already uses this path. It wasn't changed.";
constexpr const char* notOurPlugin = "This file isn't Oculant's plugin. It wasn't removed.";
constexpr std::string_view pluginBackupPrefix = "oculant-plugin";

constexpr std::string_view header = "import { spawn } from \"node:child_process\";\n"
                                    "const executable = ";

// Everything after the executable's literal. Each call of Oculant keeps its own sessions: a busy
// session begins a lease once, tool calls renew it while it is active, and idle, error, deletion
// or disposal end it. Invocations of one session run one after another; none ever rejects.
constexpr std::string_view body = R"js(;
export const Oculant = async () => {
  const active = new Set();
  const pending = new Map();

  const valid = (id) => typeof id === "string" && /^[A-Za-z0-9_-]{1,64}$/.test(id);

  const send = (event, id) =>
    new Promise((resolve) => {
      try {
        const child = spawn(executable, ["agent", "opencode-hook", "--pid", String(process.pid)], {
          stdio: ["pipe", "ignore", "ignore"],
          timeout: event === "UserPromptSubmit" ? 10000 : 3000,
        });
        child.on("error", () => resolve());
        child.on("close", () => resolve());
        child.stdin.on("error", () => {});
        child.stdin.end(JSON.stringify({ session_id: id, hook_event_name: event }));
      } catch {
        resolve();
      }
    });

  const invoke = (event, id) => {
    const previous = pending.get(id) ?? Promise.resolve();
    const task = previous.then(() => send(event, id));
    pending.set(id, task);
    task.then(() => {
      if (pending.get(id) === task) pending.delete(id);
    });
    return task;
  };

  const end = async (id) => {
    if (!active.has(id)) return;
    active.delete(id);
    await invoke("Stop", id);
  };

  return {
    event: async ({ event }) => {
      const properties = event?.properties ?? {};
      const id = properties.sessionID ?? properties.info?.id;
      if (!valid(id)) return;
      if (event.type === "session.status") {
        const status = properties.status?.type;
        if (status === "busy" && !active.has(id)) {
          active.add(id);
          await invoke("UserPromptSubmit", id);
        } else if (status === "idle") {
          await end(id);
        }
      } else if (event.type === "session.idle" || event.type === "session.error" || event.type === "session.deleted") {
        await end(id);
      }
    },
    "tool.execute.before": async (input) => {
      const id = input?.sessionID;
      if (active.has(id)) await invoke("PreToolUse", id);
    },
    dispose: async () => {
      await Promise.all([...active].map((id) => end(id)));
    },
  };
};
)js";

// A JSON string literal is a JavaScript one too once the two line separators JSON allows raw
// (U+2028, U+2029) are escaped as well.
std::string javaScriptLiteral(const std::string& text) {
    const std::string json = writeJSON(JSON(text));
    std::string literal;
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (json.compare(i, 3, "\xE2\x80\xA8") == 0 || json.compare(i, 3, "\xE2\x80\xA9") == 0) {
            literal += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            literal += json[i];
        }
    }
    return literal;
}

bool startsWithMarker(const std::string& bytes) {
    return std::string_view(bytes).starts_with(OpenCodePluginInstallation::marker);
}

} // namespace

OpenCodePluginInstallation::OpenCodePluginInstallation(std::filesystem::path file, std::filesystem::path executable)
    : m_file(std::move(file)), m_executable(std::move(executable)) {}

std::string OpenCodePluginInstallation::content() const {
    const std::string literal = javaScriptLiteral(AgentFileEditing::checkedExecutablePath(m_executable));
    std::string text;
    text.reserve(marker.size() + header.size() + literal.size() + body.size());
    text.append(marker).append(header).append(literal).append(body);
    return text;
}

OpenCodePluginInstallation::Health OpenCodePluginInstallation::health() const {
    const auto bytes = AgentFileEditing::read(AgentFileEditing::writeTarget(m_file));
    if (!bytes)
        return Health::missing;
    return *bytes == content() ? Health::installed : Health::drifted;
}

void OpenCodePluginInstallation::install() const {
    // A link whose file is missing gets the adapter as that file, in the folder the link points
    // into: the folder must exist, as only the folder of `file` itself is ever created. Until
    // the rename, nothing may have appeared there (a link included): see `replace`.
    const auto target = AgentFileEditing::writeTarget(m_file);
    const auto old = AgentFileEditing::read(target);
    const std::string data = content();
    if (old == data)
        return;
    if (old && !startsWithMarker(*old))
        throw InputError(differentPlugin);
    createDirectoryChain(m_file.parent_path());
    if (old)
        backup(*old);
    AgentFileEditing::replace(target, data, old, AgentHookTool::opencode, m_beforeReplace);
}

void OpenCodePluginInstallation::remove() const {
    const auto target = AgentFileEditing::writeTarget(m_file);
    const auto bytes = AgentFileEditing::read(target);
    if (!bytes)
        return;
    if (!startsWithMarker(*bytes))
        throw InputError(notOurPlugin);
    backup(*bytes);
    AgentFileEditing::requireUnchanged(target, bytes, AgentHookTool::opencode, m_beforeReplace);
    if (::unlink(m_file.c_str()) != 0) {
        const int error = errno;
        throw FileError(FileError::Kind::system, error, systemErrorText("Remove " + m_file.string(), error));
    }
}

void OpenCodePluginInstallation::backup(std::string_view data) const {
    AgentFileEditing::backup(m_file.parent_path(), pluginBackupPrefix, data);
}

} // namespace oculant
