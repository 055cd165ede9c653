#pragma once

#include <cstdint>
#include <optional>

namespace oculant {

// When a process started, in microseconds since 1970. Together with the pid it names one run
// of a program even after the pid is reused.
namespace ProcessStartTime {

// Absent when there is no such process, it cannot be read, or it is a zombie.
std::optional<std::int64_t> micros(std::int32_t pid);

} // namespace ProcessStartTime

} // namespace oculant
