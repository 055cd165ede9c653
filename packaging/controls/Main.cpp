// oculant-controls: the controls extension's stand-in (see ControlsCommand.h).
#include "controls/ControlsCommand.h"

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    // A panel that goes away must end `watch` through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    return oculant::ControlsCommand::run(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
