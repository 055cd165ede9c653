#include "OculantCLI/OculantCommand.h"

#include "OculantControl/Protocol/InputError.h"

namespace oculant {

int OculantCommand::run(const CLIInput&) const {
    throw InputError("oculant run isn't part of this build yet.");
}

} // namespace oculant
