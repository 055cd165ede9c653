#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace oculant {

// Why a renewer could not be started; `detail` is also the user-facing description.
class AgentRenewerSpawnError : public std::runtime_error {
  public:
    explicit AgentRenewerSpawnError(const std::string& detail) : std::runtime_error(detail) {}
    std::string detail() const { return what(); }
};

// Starts the detached renewer: `executable` with "agent _renew --agent A --run R --pid N", in a
// new session, every signal at its default action and none blocked, standard streams on
// /dev/null, no other descriptor (so it never holds the run lock or a socket of its starter), and
// this process's environment. The child is not waited for; it outlives its starter.
namespace AgentRenewerSpawner {

// Returns the renewer's pid. Throws AgentRenewerSpawnError.
std::int32_t spawn(const std::filesystem::path& executable, const std::string& agent, const std::string& run,
                   std::int32_t pid);

} // namespace AgentRenewerSpawner

} // namespace oculant
