/*
 * Checks UpdateLaunchPolicy::allows, which decides from the launch arguments, the bundle path and
 * the bundle's info JSON whether updates may start. A complete configuration is the one allowed
 * case. Every other case changes exactly one input and must be refused, so each requirement is
 * shown to matter on its own.
 */
#include "OculantModel/Updates/UpdateLaunchPolicy.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <gtest/gtest.h>

using namespace oculant;
using Policy = UpdateLaunchPolicy;

TEST(UpdateLaunchPolicy, AllowsOnlyAPlainLaunchOfAFullyConfiguredBundle) {
    const std::string key32 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="; // 32 bytes
    // The baseline info holds the expected feed address, a public key, the signed-feed and
    // verification flags as JSON booleans, and updates enabled.
    const JSON complete = {{Policy::feedKey, Policy::feedAddress},
                           {Policy::publicKeyKey, key32},
                           {Policy::signedFeedKey, true},
                           {Policy::verifyKey, true},
                           {Policy::enabledKey, true}};
    // A plain launch is exactly one argument, the executable path. An extra argument or an empty
    // list both refuse.
    const std::vector<std::string> plain{"/Applications/Oculant.app/Contents/MacOS/OculantApp"};
    const std::filesystem::path bundle = "/Applications/Oculant.app";

    struct Case {
        const char* name;
        // Mutates the case's own copies of the arguments, the path and the info.
        std::function<void(std::vector<std::string>&, std::filesystem::path&, JSON&)> change;
        bool allows;
    };
    // Value types count as well as values: the string "true" or the number 1 in place of a boolean
    // refuses. So do a key that is not 32 bytes long, text that is not base64, a missing key, and
    // info that is not an object.
    const Case cases[] = {
        {"complete", [](auto&, auto&, auto&) {}, true},
        {"launch argument", [](auto& arguments, auto&, auto&) { arguments.push_back("--settings"); }, false},
        {"no arguments", [](auto& arguments, auto&, auto&) { arguments.clear(); }, false},
        {"not a bundle", [](auto&, auto& path, auto&) { path = "/opt/oculant/bin"; }, false},
        {"other feed", [](auto&, auto&, auto& info) { info[Policy::feedKey] = "https://example.com/feed"; }, false},
        {"no feed", [](auto&, auto&, auto& info) { info.erase(Policy::feedKey); }, false},
        {"31-byte key",
         [](auto&, auto&, auto& info) { info[Policy::publicKeyKey] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg=="; },
         false},
        {"33-byte key",
         [](auto&, auto&, auto& info) { info[Policy::publicKeyKey] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g"; },
         false},
        {"key not base64", [](auto&, auto&, auto& info) { info[Policy::publicKeyKey] = "not a key"; }, false},
        {"unsigned feed", [](auto&, auto&, auto& info) { info[Policy::signedFeedKey] = false; }, false},
        {"no verification", [](auto&, auto&, auto& info) { info.erase(Policy::verifyKey); }, false},
        {"verification as text", [](auto&, auto&, auto& info) { info[Policy::verifyKey] = "true"; }, false},
        {"updates off", [](auto&, auto&, auto& info) { info[Policy::enabledKey] = false; }, false},
        {"enabled as text", [](auto&, auto&, auto& info) { info[Policy::enabledKey] = "true"; }, false},
        {"enabled as number", [](auto&, auto&, auto& info) { info[Policy::enabledKey] = 1; }, false},
        {"no enabling key", [](auto&, auto&, auto& info) { info.erase(Policy::enabledKey); }, false},
        {"info not an object", [](auto&, auto&, auto& info) { info = JSON::array(); }, false},
    };
    // Fresh copies of the baseline for each case, so changes never add up across cases.
    for (const auto& c : cases) {
        auto arguments = plain;
        auto path = bundle;
        JSON info = complete;
        c.change(arguments, path, info);
        EXPECT_EQ(Policy::allows(arguments, path, info), c.allows) << c.name;
    }
}
