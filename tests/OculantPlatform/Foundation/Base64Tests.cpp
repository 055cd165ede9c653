/*
 * Checks base64Encode and base64Decode both ways on the standard alphabet with "=" padding, and
 * that decoding refuses malformed text.
 */
#include "OculantPlatform/Foundation/Base64.h"

#include <gtest/gtest.h>

using namespace oculant;

namespace {
std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}
} // namespace

TEST(Base64, EncodesAndDecodesTheStandardAlphabetWithPadding) {
    const struct {
        std::string_view plain;
        std::string_view encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF", "+/8="},
    };
    // The last case yields "+" and "/", the alphabet's two symbols that are not letters or digits.
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(bytes(c.plain)), c.encoded) << c.plain;
        EXPECT_EQ(base64Decode(c.encoded), bytes(c.plain)) << c.encoded;
    }
}

TEST(Base64, RefusesAnythingElse) {
    // Missing or extra padding, data after padding, whitespace and the URL-safe "-" and "_" all
    // give nullopt.
    for (const std::string_view text : {"Zg", "Zg=", "Zm9", "Zg==Zg==", "Z===", "Zm9v\n", " Zm9v", "Zm-v", "Zm_v", "not base64!"})
        EXPECT_EQ(base64Decode(text), std::nullopt) << text;
}
