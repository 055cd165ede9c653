#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text helpers shared by TimeInput and DurationPhrase.
namespace oculant::durationtext {

// The compact duration form "^\d+(\.\d+)?[smh]$" (ASCII digits): the number's text and the
// seconds of its unit letter.
struct CompactDuration {
    std::string_view number;
    double unitSeconds = 0;
};
std::optional<CompactDuration> matchCompactDuration(std::string_view text);

// Reads "digits[.digits]" as a double, independent of the C locale. A value too large for a
// double reads as infinity and one too small as zero.
std::optional<double> readDecimal(std::string_view digits);

// Unicode white space (including line breaks and no-break spaces) removed from both ends.
std::string_view trimWhiteSpace(std::string_view text);
// The pieces between runs of Unicode white space; no empty pieces.
std::vector<std::string_view> splitAtWhiteSpace(std::string_view text);

} // namespace oculant::durationtext
