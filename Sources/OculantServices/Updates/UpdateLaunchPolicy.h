#pragma once

#include "OculantPlatform/Foundation/JSON.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// Whether this launch of the application gets an update driver at all: only a plain launch of
// an installed bundle whose Info.json names this product's feed, a 32-byte public key, a signed
// feed and verification before extraction, and turns updates on.
struct UpdateLaunchPolicy {
    UpdateLaunchPolicy() = delete;

    // This product's update feed; the feed key must name exactly it.
    static constexpr std::string_view feedAddress = "https://updates.tarnquill.com/oculant/feed";
    // The update framework's keys in Info.json.
    static constexpr std::string_view feedKey = "OculantUpdateFeedURL";
    static constexpr std::string_view publicKeyKey = "OculantUpdatePublicKey";
    static constexpr std::string_view signedFeedKey = "OculantUpdateRequiresSignedFeed";
    static constexpr std::string_view verifyKey = "OculantUpdateVerifiesBeforeExtraction";
    static constexpr std::string_view enabledKey = "OculantUpdatesEnabled";
    static constexpr std::size_t publicKeyBytes = 32;

    // `arguments` with the program path first; `bundle` the main bundle's folder; `info` its
    // Info.json keys (an empty object when there are none).
    static bool allows(const std::vector<std::string>& arguments, const std::filesystem::path& bundle,
                       const JSON& info);
};

} // namespace oculant
