#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace oculant {

// User-perceived characters (extended grapheme clusters) of UTF-8 text.
std::size_t graphemeCount(std::string_view utf8);

// The most bytes a bounded text (a label, a name) keeps. A user-perceived character has no byte
// bound of its own (combining marks can pile up without end), so a text bounded in characters
// alone could grow a saved file past what its reader takes; 200 characters of even the longest
// ordinary emoji sequences fit.
inline constexpr std::size_t maximumBoundedTextBytes = 8192;

// The first `maxClusters` user-perceived characters of `utf8` (the whole text when shorter),
// fewer when they would take more than `maxBytes` bytes: the text is always cut where a
// character ends, and a first character longer than `maxBytes` leaves nothing. The work is
// bounded by `maxBytes`, not by the length of the text.
std::string graphemePrefix(std::string_view utf8, std::size_t maxClusters,
                           std::size_t maxBytes = maximumBoundedTextBytes);

// Whether `utf8` is within both bounds, so that graphemePrefix keeps it whole. Text longer than
// `maxBytes` is refused without looking at its characters.
bool isBoundedText(std::string_view utf8, std::size_t maxClusters, std::size_t maxBytes = maximumBoundedTextBytes);

} // namespace oculant
