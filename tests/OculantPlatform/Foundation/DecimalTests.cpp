/*
 * Checks Decimal's strict parsing of ASCII decimal integers into fixed-width types. A sign is
 * accepted only as the Sign argument allows, and any overflow, stray character or non-ASCII digit
 * gives nullopt. It also covers the digit tests and positiveMilliseconds.
 */
#include "OculantPlatform/Foundation/Decimal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdint>
#include <optional>
#include <string_view>

using namespace oculant;

namespace {

// One row: the text, which signs are allowed, and the value expected, with nullopt meaning
// refused.
template <typename T> struct ParseCase {
    std::string_view text;
    Decimal::Sign sign;
    std::optional<T> expected;
};

using Sign = Decimal::Sign;

} // namespace

TEST(Decimal, ParsesSigned32BitIntegers) {
    // Sign::none takes no sign, Sign::minus only a leading minus, and Sign::plusOrMinus either; a
    // sign needs digits after it. Leading zeros are fine, and the range is exactly the type's,
    // from INT32_MIN to 2147483647.
    const ParseCase<std::int32_t> cases[] = {
        {"0", Sign::none, 0},
        {"7", Sign::none, 7},
        {"0042", Sign::none, 42},
        {"2147483647", Sign::none, 2147483647},
        {"2147483648", Sign::none, std::nullopt},             // one past the top
        {"99999999999999999999999", Sign::none, std::nullopt}, // past every width
        {"-1", Sign::none, std::nullopt},                      // no sign allowed
        {"+1", Sign::none, std::nullopt},
        {"-1", Sign::minus, -1},
        {"+1", Sign::minus, std::nullopt},
        {"-2147483648", Sign::minus, INT32_MIN},
        {"-2147483649", Sign::minus, std::nullopt},
        {"+2147483647", Sign::plusOrMinus, 2147483647},
        {"-0", Sign::plusOrMinus, 0},
        {"+", Sign::plusOrMinus, std::nullopt},
        {"-", Sign::plusOrMinus, std::nullopt},
        {"+-1", Sign::plusOrMinus, std::nullopt},
        {"", Sign::none, std::nullopt},
        {" 1", Sign::none, std::nullopt},
        {"1 ", Sign::none, std::nullopt},
        {"1\n", Sign::none, std::nullopt},
        {"1.0", Sign::none, std::nullopt},
        {"0x10", Sign::none, std::nullopt},
        {"1e3", Sign::none, std::nullopt},
        {"1,000", Sign::none, std::nullopt},
        {"\xD9\xA3", Sign::none, std::nullopt},     // ARABIC-INDIC DIGIT THREE
        {"\xEF\xBC\x93", Sign::none, std::nullopt}, // FULLWIDTH DIGIT THREE
        {"1\xC2\xB2", Sign::none, std::nullopt},    // SUPERSCRIPT TWO
    };
    // The text is printed in quotes on failure so the whitespace cases can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(Decimal::parse<std::int32_t>(c.text, c.sign), c.expected) << "\"" << c.text << "\"";
}

TEST(Decimal, ParsesUnsignedAndWideIntegersToTheirLimits) {
    // For an unsigned type a minus is accepted only on zero, which gives 0.
    const ParseCase<std::uint64_t> unsignedCases[] = {
        {"18446744073709551615", Sign::none, UINT64_MAX},
        {"18446744073709551616", Sign::none, std::nullopt},
        {"-0", Sign::minus, 0},             // zero has no sign
        {"-1", Sign::minus, std::nullopt},  // below an unsigned type
        {"-5", Sign::plusOrMinus, std::nullopt},
        {"+5", Sign::plusOrMinus, 5},
    };
    for (const auto& c : unsignedCases)
        EXPECT_EQ(Decimal::parse<std::uint64_t>(c.text, c.sign), c.expected) << "\"" << c.text << "\"";

    // With Sign::minus both signed 64-bit limits are reached, and one past either is refused.
    const ParseCase<std::int64_t> signedCases[] = {
        {"9223372036854775807", Sign::minus, INT64_MAX},
        {"9223372036854775808", Sign::minus, std::nullopt},
        {"-9223372036854775808", Sign::minus, INT64_MIN},
        {"-9223372036854775809", Sign::minus, std::nullopt},
    };
    for (const auto& c : signedCases)
        EXPECT_EQ(Decimal::parse<std::int64_t>(c.text, c.sign), c.expected) << "\"" << c.text << "\"";

    // Narrow types are range-checked too rather than wrapped: 256 does not become 0.
    EXPECT_EQ(Decimal::parse<std::uint8_t>("255"), std::uint8_t{255});
    EXPECT_EQ(Decimal::parse<std::uint8_t>("256"), std::nullopt);
    EXPECT_EQ(Decimal::parse<std::int8_t>("-128", Sign::minus), std::int8_t{-128});
    EXPECT_EQ(Decimal::parse<std::int8_t>("128", Sign::minus), std::nullopt);
}

TEST(Decimal, IgnoresTheCLocale) {
    // A locale with other digit grouping or signs changes nothing.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(Decimal::parse<int>("1234"), 1234);
    // A dot is neither a grouping nor a decimal mark to the parser.
    EXPECT_EQ(Decimal::parse<int>("1.234"), std::nullopt);
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(Decimal, TellsASCIIDigitsApart) {
    EXPECT_TRUE(Decimal::isDigit('0'));
    EXPECT_TRUE(Decimal::isDigit('9'));
    // '/' and ':' are the ASCII neighbours of '0' and '9'.
    EXPECT_FALSE(Decimal::isDigit('/'));
    EXPECT_FALSE(Decimal::isDigit(':'));
    // A byte above ASCII, where char may be signed, is refused too.
    EXPECT_FALSE(Decimal::isDigit('\xD9'));
    EXPECT_TRUE(Decimal::isDigits("0123456789"));
    // An empty string does not count as all digits.
    EXPECT_FALSE(Decimal::isDigits(""));
    EXPECT_FALSE(Decimal::isDigits("12a"));
    EXPECT_FALSE(Decimal::isDigits("-1"));
}

// The test-timing variables (OCULANT_ANSWER_MS and the application's polls) take whole
// milliseconds from 1 on; anything else leaves the usual time.
TEST(Decimal, PositiveMillisecondsAreWholeNumbersFromOne) {
    using std::chrono::milliseconds;
    // Rows cover unset (nullptr), zero, any sign, fractions, spaces, units and values past
    // 2147483647, which is the largest accepted; leading zeros are allowed.
    const struct {
        const char* value;
        std::optional<milliseconds> expected;
    } cases[] = {
        {nullptr, std::nullopt}, {"", std::nullopt},          {"0", std::nullopt},
        {"-1", std::nullopt},    {"+1", std::nullopt},        {"1.5", std::nullopt},
        {" 200", std::nullopt},  {"200ms", std::nullopt},     {"2147483648", std::nullopt},
        {"abc", std::nullopt},   {"99999999999", std::nullopt},
        {"1", milliseconds(1)},  {"250", milliseconds(250)},  {"0200", milliseconds(200)},
        {"2147483647", milliseconds(2147483647)},
    };
    // A null char pointer cannot be streamed, so the unset row prints "unset" instead.
    for (const auto& c : cases)
        EXPECT_EQ(Decimal::positiveMilliseconds(c.value), c.expected) << (c.value ? c.value : "unset");
}
