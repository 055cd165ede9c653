#include "OculantCLI/OculantCommand.h"

#include "OculantControl/CommandLine/UsageText.h"

#include <ostream>

namespace oculant {

int OculantCommand::run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty() || arguments[0] == "help" || arguments[0] == "--help" || arguments[0] == "-h") {
        out << usageText() << '\n';
        return 0;
    }
    err << "oculant: Unknown command " << arguments[0] << ".\n";
    return 1;
}

} // namespace oculant
