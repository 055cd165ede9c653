/*
 * Checks UpdateLaunchPolicy::allows, which decides from the launch arguments, the bundle path and
 * the bundle's info dictionary whether updates may run. A complete baseline is built once; each
 * case copies it, applies one change, and only the unchanged baseline is expected to be allowed.
 */
#include "OculantServices/Updates/UpdateLaunchPolicy.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <gtest/gtest.h>

using namespace oculant;
using Policy = UpdateLaunchPolicy;

TEST(UpdateLaunchPolicy, AllowsOnlyAPlainLaunchOfAFullyConfiguredBundle) {
    // The 31- and 33-byte cases below show that the decoded length must be exactly this, not
    // merely at least or at most.
    const std::string key32 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="; // 32 bytes
    const std::string feed(Policy::feedKey), publicKey(Policy::publicKeyKey), signedFeed(Policy::signedFeedKey),
        verify(Policy::verifyKey), enabled(Policy::enabledKey);
    JSON complete = JSON::object();
    complete[feed] = std::string(Policy::feedAddress);
    complete[publicKey] = key32;
    complete[signedFeed] = true;
    complete[verify] = true;
    complete[enabled] = true;
    // A plain launch is exactly one argument, the executable path; an extra option, or no
    // arguments at all, is refused.
    const std::vector<std::string> plain{"/Applications/Oculant.app/Contents/MacOS/OculantApp"};
    const std::filesystem::path bundle = "/Applications/Oculant.app";

    struct Case {
        const char* name;
        std::function<void(std::vector<std::string>&, std::filesystem::path&, JSON&)> change;
        bool allows;
    };
    // Each case breaks one field: the feed must be the policy's own address, and the signed-feed,
    // verification and enabled values must be JSON booleans set to true, so text or number forms
    // are refused as well as false or missing ones.
    const Case cases[] = {
        {"complete", [](auto&, auto&, auto&) {}, true},
        {"launch argument", [](auto& arguments, auto&, auto&) { arguments.push_back("--settings"); }, false},
        {"no arguments", [](auto& arguments, auto&, auto&) { arguments.clear(); }, false},
        {"not a bundle", [](auto&, auto& path, auto&) { path = "/opt/oculant/bin"; }, false},
        {"other feed", [&](auto&, auto&, auto& info) { info[feed] = "https://example.com/feed"; }, false},
        {"no feed", [&](auto&, auto&, auto& info) { info.erase(feed); }, false},
        {"31-byte key",
         [&](auto&, auto&, auto& info) { info[publicKey] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg=="; },
         false},
        {"33-byte key",
         [&](auto&, auto&, auto& info) { info[publicKey] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g"; },
         false},
        {"key not base64", [&](auto&, auto&, auto& info) { info[publicKey] = "not a key"; }, false},
        {"unsigned feed", [&](auto&, auto&, auto& info) { info[signedFeed] = false; }, false},
        {"no verification", [&](auto&, auto&, auto& info) { info.erase(verify); }, false},
        {"verification as text", [&](auto&, auto&, auto& info) { info[verify] = "true"; }, false},
        {"updates off", [&](auto&, auto&, auto& info) { info[enabled] = false; }, false},
        {"enabled as text", [&](auto&, auto&, auto& info) { info[enabled] = "true"; }, false},
        {"enabled as number", [&](auto&, auto&, auto& info) { info[enabled] = 1; }, false},
        {"no enabling key", [&](auto&, auto&, auto& info) { info.erase(enabled); }, false},
        {"info not an object", [&](auto&, auto&, auto& info) { info = JSON::array(); }, false},
    };
    for (const auto& c : cases) {
        // Fresh copies for each case, so one case's change never leaks into the next.
        auto arguments = plain;
        auto path = bundle;
        JSON info = complete;
        c.change(arguments, path, info);
        EXPECT_EQ(Policy::allows(arguments, path, info), c.allows) << c.name;
    }
}
