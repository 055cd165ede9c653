#pragma once

#include <cstdint>

namespace oculant::test {

// The modifier bits of a saved shortcut, spelt out here rather than taken from the code under test.
constexpr std::int64_t command = 0x100, shift = 0x200, option = 0x800, control = 0x1000;

} // namespace oculant::test
