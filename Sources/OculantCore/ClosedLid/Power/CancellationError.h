// The error of a closed-lid wait or power command that was cancelled.
#pragma once

#include <exception>

namespace oculant {

// The caller stopped waiting (its stop token was triggered) before the operation finished.
class CancellationError : public std::exception {
  public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

} // namespace oculant
