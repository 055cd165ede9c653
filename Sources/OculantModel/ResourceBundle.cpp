#include "OculantModel/ResourceBundle.h"

#include "OculantPlatform/Processes/ApplicationBundle.h"

namespace oculant {

std::filesystem::path applicationResourceBundle() {
    // A program outside a bundle has no resources: an empty path finds nothing.
    const auto bundle = ApplicationBundle::main();
    return bundle ? bundle->contents() / "Resources" / resourceBundleName : std::filesystem::path();
}

} // namespace oculant
