#include "OculantCLI/ChildProcess.h"
#include "OculantCLI/OculantCommand.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    oculant::ChildProcess::ignoreFileSizeSignal();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The state directory is read from the environment here only, once.
    oculant::OculantCommand command({std::cin, std::cout, std::cerr, STDIN_FILENO},
                                    argc > 0 ? argv[0] : "oculant", oculant::SocketEndpoint::current());
    return command.main(arguments);
}
