/*
 * Checks the Hex helpers against fixed tables: reading single digits, parsing one byte or a whole
 * unsigned number, and writing digits. Digit reading is tested case by case, with isDigit required
 * to agree with whether digitValue yields a value. The parse cases reject empty text, prefixes,
 * signs, spaces and values past 32 bits.
 */
#include "OculantPlatform/Foundation/Hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using namespace oculant;

TEST(Hex, ReadsDigitsInEitherCaseAndNothingElse) {
    // Besides the digits, the table holds the characters just outside each digit range ('/', ':',
    // '@', '`', 'g', 'G') and a byte above ASCII.
    const struct {
        char c;
        std::optional<int> value;
    } cases[] = {
        {'0', 0},  {'9', 9},  {'a', 10},           {'f', 15},           {'A', 10},
        {'F', 15}, {'g', {}}, {'G', {}},           {'/', {}},           {':', {}},
        {'@', {}}, {'`', {}}, {' ', {}},           {'\xEF', {}},        {'x', {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex::digitValue(c.c), c.value) << c.c;
        EXPECT_EQ(Hex::isDigit(c.c), c.value.has_value()) << c.c;
    }
}

TEST(Hex, ParsesBytesAndWholeNumbers) {
    EXPECT_EQ(Hex::parseByte("00"), std::uint8_t{0});
    EXPECT_EQ(Hex::parseByte("fF"), std::uint8_t{255});
    // parseByte reads only two characters and leaves the rest unchecked.
    EXPECT_EQ(Hex::parseByte("7a and more"), std::uint8_t{0x7A}) << "reads the first two characters";
    EXPECT_EQ(Hex::parseByte("f"), std::nullopt);
    EXPECT_EQ(Hex::parseByte("g0"), std::nullopt);
    EXPECT_EQ(Hex::parseByte("0g"), std::nullopt);

    // A whole-number parse must use every character, so surrounding spaces fail.
    const struct {
        std::string_view text;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"0", 0u},
        {"1003", 0x1003u},
        {"DEADbeef", 0xDEADBEEFu},
        {"ffffffff", 0xFFFFFFFFu},
        {"100000000", std::nullopt}, // one past 32 bits
        {"0000000001", 1u},          // leading zeros are not overflow
        {"", std::nullopt},
        {"0x10", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hex::parse<std::uint32_t>(c.text), c.value) << "\"" << c.text << "\"";
}

TEST(Hex, WritesDigitsInTheChosenCase) {
    // With no case given, appendByte writes lowercase, as "9f" shows beside "AB".
    std::string out;
    Hex::appendByte(out, 0x00);
    Hex::appendByte(out, 0x9F);
    Hex::appendByte(out, 0xAB, Hex::Case::upper);
    EXPECT_EQ(out, "009fAB");
    EXPECT_EQ(Hex::digit(10), 'a');
    EXPECT_EQ(Hex::digit(15, Hex::Case::upper), 'F');
}
