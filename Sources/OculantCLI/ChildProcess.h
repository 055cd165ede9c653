#pragma once

#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace oculant {

// The command that `oculant run` runs: started directly (the first word is looked up on PATH,
// never read as an option or an assignment), with this process's standard streams and
// environment, no blocked signals, SIGINT and SIGTERM at their default action and every other
// signal's disposition as the tool inherited it.
class ChildProcess {
  public:
    // Throws InputError "Couldn't start <word>: <reason>." when it cannot be started. `path` is
    // this process's PATH as the tool's entry read it (the C library's search reads the same
    // variable); an executable file without an interpreter line that it finds there runs with
    // /bin/sh, as with execvp. Without a PATH, "/bin:/usr/bin".
    ChildProcess(const std::vector<std::string>& command, const std::optional<std::string>& path);

    // Ignores SIGXFSZ in the tool, so that a write past the file-size limit fails with EFBIG
    // instead of ending it. Commands started afterwards still get the disposition the tool
    // inherited. Called once at the start of the tool.
    static void ignoreFileSizeSignal();
    ~ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // Readable once the child has exited; -1 where the kernel offers none.
    int exitDescriptor() const { return m_pidfd.get(); }

    // Until the exit has been collected; the pid cannot be reused before that.
    bool running() const { return !m_status; }
    // Sends a signal while the child has not been collected.
    void signal(int number) const;
    // Whether the child is still in this process's process group (and so receives what the
    // terminal sends to the group).
    bool sharesProcessGroup() const;

    // The exit status when the child has ended (collecting it), else nothing. Never blocks.
    std::optional<int> poll();
    // Blocks until the child ends.
    int wait();

    // The tool's status for a wait status: the exit code, or 128 plus the signal number.
    static int exitStatus(int waitStatus);

  private:
    pid_t m_pid = -1;
    FileDescriptor m_pidfd;
    std::optional<int> m_status;
};

} // namespace oculant
