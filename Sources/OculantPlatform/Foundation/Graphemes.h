#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace oculant {

// User-perceived characters (extended grapheme clusters) of UTF-8 text.
std::size_t graphemeCount(std::string_view utf8);

// The first `maxClusters` user-perceived characters of `utf8` (the whole text when shorter).
std::string graphemePrefix(std::string_view utf8, std::size_t maxClusters);

} // namespace oculant
