/*
 * Byte-level text helpers for duration input: a matcher for the compact form of a number plus s, m
 * or h, a decimal reader that ignores the C locale, and Unicode-aware trimming and splitting.
 * Trimming and splitting walk the UTF-8 bytes. ASCII bytes are tested directly; other characters
 * are decoded with ICU's UTF-8 macros and checked against ICU's white-space property. Malformed
 * UTF-8 decodes to a negative code point and counts as not white space, so it stays inside the
 * trimmed text or inside a piece.
 */
#include "OculantCore/Time/DurationText.h"

#include "OculantPlatform/Foundation/Decimal.h"

#include <charconv>
#include <limits>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace oculant::durationtext {

namespace {

// ASCII white space: tab, line feed, vertical tab, form feed, carriage return and space.
bool isASCIIWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The byte length of the white-space character at `at`, or 0 when there is none. ASCII text
// needs no character table.
size_t whiteSpaceLength(std::string_view text, size_t at) {
    // An ASCII byte is tested directly. A byte of 0x80 or above starts a multi-byte sequence,
    // which U8_NEXT decodes while moving index past it; index minus at is then the byte length.
    if (static_cast<unsigned char>(text[at]) < 0x80)
        return isASCIIWhiteSpace(text[at]) ? 1 : 0;
    int32_t index = static_cast<int32_t>(at);
    const int32_t length = static_cast<int32_t>(text.size());
    UChar32 c;
    U8_NEXT(text.data(), index, length, c);
    // A negative c marks an ill-formed sequence. It is treated as non-white-space, so trimming
    // stops there and splitting keeps it in a piece.
    if (c < 0 || !u_isUWhiteSpace(c))
        return 0;
    return static_cast<size_t>(index) - at;
}

// The byte offset where the white space that ends `text` starts.
size_t trailingWhiteSpaceStart(std::string_view text) {
    int32_t end = static_cast<int32_t>(text.size());
    // Steps back from the end one character at a time. For a non-ASCII final byte, U8_PREV moves
    // back over the whole sequence, so a trailing two-byte no-break space moves end back by two.
    while (end > 0) {
        const char last = text[static_cast<size_t>(end) - 1];
        if (static_cast<unsigned char>(last) < 0x80) {
            if (!isASCIIWhiteSpace(last))
                break;
            --end;
            continue;
        }
        int32_t index = end;
        UChar32 c;
        U8_PREV(text.data(), 0, index, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = index;
    }
    return static_cast<size_t>(end);
}

} // namespace

// The unit letter is checked first, then the number before it. "1.5h" gives number "1.5" and 3600
// seconds. "h" alone fails the size check, ".5h" fails because it has no leading digit, and "1.h"
// fails because the dot has no digit after it.
std::optional<CompactDuration> matchCompactDuration(std::string_view text) {
    if (text.size() < 2)
        return std::nullopt;
    double unitSeconds = 0;
    switch (text.back()) {
    case 'h': unitSeconds = 3600; break;
    case 'm': unitSeconds = 60; break;
    case 's': unitSeconds = 1; break;
    default: return std::nullopt;
    }
    const std::string_view number = text.substr(0, text.size() - 1);
    size_t i = 0;
    while (i < number.size() && Decimal::isDigit(number[i]))
        ++i;
    if (i == 0)
        return std::nullopt;
    // After the whole digits, only a dot followed by at least one more digit may appear. A second
    // dot fails the digit loop.
    if (i < number.size()) {
        if (number[i] != '.' || i + 1 == number.size())
            return std::nullopt;
        for (++i; i < number.size(); ++i)
            if (!Decimal::isDigit(number[i]))
                return std::nullopt;
    }
    return CompactDuration{number, unitSeconds};
}

// The fixed format accepts no exponent. The end must reach the last character, so any trailing
// text rejects the whole input.
std::optional<double> readDecimal(std::string_view digits) {
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                              std::chars_format::fixed);
    if (end != digits.data() + digits.size())
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value alone on overflow and underflow; tell them apart by
        // whether the whole part has a non-zero digit.
        const auto whole = digits.substr(0, digits.find('.'));
        // Example: "1" followed by 400 zeros has a non-zero whole part and reads as infinity,
        // while "0." followed by 400 zeros and a "1" reads as 0.
        return whole.find_first_not_of('0') != std::string_view::npos ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (error != std::errc())
        return std::nullopt;
    return value;
}

// Strips whole white-space characters from the front, then cuts the rest at
// trailingWhiteSpaceStart. A text made only of white space becomes empty, because the prefix
// removal already leaves nothing.
std::string_view trimWhiteSpace(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        const size_t length = whiteSpaceLength(text, start);
        if (length == 0)
            break;
        start += length;
    }
    text.remove_prefix(start);
    return text.substr(0, trailingWhiteSpaceStart(text));
}

// A piece is flushed just before each white-space character. Runs of white space add no empty
// pieces, because pieceStart has already caught up with at. Example: " a  b" gives "a" and "b".
std::vector<std::string_view> splitAtWhiteSpace(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t pieceStart = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t length = whiteSpaceLength(text, at);
        if (length == 0) {
            int32_t index = static_cast<int32_t>(at);
            // U8_FWD_1 skips one whole character, so a multi-byte character that is not white
            // space is never cut into bytes.
            U8_FWD_1(text.data(), index, static_cast<int32_t>(text.size()));
            at = static_cast<size_t>(index);
            continue;
        }
        if (at > pieceStart)
            pieces.push_back(text.substr(pieceStart, at - pieceStart));
        at += length;
        pieceStart = at;
    }
    if (at > pieceStart)
        pieces.push_back(text.substr(pieceStart, at - pieceStart));
    return pieces;
}

} // namespace oculant::durationtext
