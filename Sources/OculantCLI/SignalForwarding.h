#pragma once

#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <csignal>
#include <vector>

namespace oculant {

// SIGINT and SIGTERM for `oculant run`: blocked and read from a signalfd, so that the tool
// survives Ctrl-C and termination requests and passes them on to the command. (An ignored
// signal would be discarded before anyone could see it.) Once the forwarding ends, the two
// signals stay ignored for the rest of the tool's short life.
class SignalForwarding {
  public:
    static constexpr int forwarded[] = {SIGINT, SIGTERM};

    // Throws InputError when the signals cannot be taken over.
    SignalForwarding();
    ~SignalForwarding();
    SignalForwarding(const SignalForwarding&) = delete;
    SignalForwarding& operator=(const SignalForwarding&) = delete;

    struct Arrival {
        int number = 0;
        // Sent by the kernel rather than by a process: a terminal's Ctrl-C, which the kernel
        // sends to the whole foreground process group at once.
        bool fromTerminal = false;
    };

    // Readable while signals wait.
    int descriptor() const { return m_descriptor.get(); }
    // The signals that arrived since the last call, in order. Never blocks.
    std::vector<Arrival> take();

  private:
    sigset_t m_previousMask{};
    struct sigaction m_previousActions[2]{};
    FileDescriptor m_descriptor;
};

} // namespace oculant
