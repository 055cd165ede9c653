#include "OculantServices/Updates/UpdateLaunchPolicy.h"

#include "OculantPlatform/Foundation/Base64.h"
#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

namespace {

const JSON* key(const JSON& info, std::string_view name) {
    return info.is_object() ? json::optionalKey(info, name) : nullptr;
}

bool isTrue(const JSON& info, std::string_view name) {
    const JSON* value = key(info, name);
    return value && value->is_boolean() && value->get<bool>();
}

} // namespace

bool UpdateLaunchPolicy::allows(const std::vector<std::string>& arguments, const std::filesystem::path& bundle,
                                const JSON& info) {
    // 1. Any launch argument ("--settings") turns updates off for this run.
    if (arguments.size() != 1)
        return false;
    // 2. Only from an application bundle.
    if (bundle.extension() != ".app")
        return false;
    // 3. The feed must be this application's own.
    const JSON* feed = key(info, feedKey);
    if (!feed || !feed->is_string() || feed->get<std::string>() != feedAddress)
        return false;
    // 4. A public key of the right length.
    const JSON* publicKey = key(info, publicKeyKey);
    if (!publicKey || !publicKey->is_string())
        return false;
    const auto decoded = base64Decode(publicKey->get<std::string>());
    if (!decoded || decoded->size() != publicKeyBytes)
        return false;
    // 5. A signed feed, checked before extraction, and updates turned on.
    return isTrue(info, signedFeedKey) && isTrue(info, verifyKey) && isTrue(info, enabledKey);
}

} // namespace oculant
