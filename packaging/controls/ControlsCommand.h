#pragma once

#include "controls/AwakeControlValueProvider.h"

#include <cstdio>
#include <string>
#include <vector>

namespace oculant {

// oculant-controls: the Keep Awake control as commands, for a desktop panel or a person.
//   value          the current value as one JSON line
//   preview        the preview value
//   watch          a line at start and at every change, until SIGTERM or SIGINT
//   set on|off     the toggle's action, which only the application carries out
//   help           the control's name, its description and this list
// It reads awake.json only and never talks to the application's control socket.
struct ControlsCommand {
    enum Status : int { success = 0, failure = 1, usage = 2 };

    static const std::string& usageText();

    // Runs one command line (without the program name); writes to `out` and `err`.
    static int run(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err,
                   const AwakeControlSources& sources);
};

} // namespace oculant
