#include "OculantControl/Protocol/WireJSON.h"

namespace oculant::WireJSON {

std::string encode(const JSON& value) {
    return writeJSON(value, JSONWriteOptions{.sortKeys = true, .escapeSlashes = true, .pretty = false});
}

} // namespace oculant::WireJSON
