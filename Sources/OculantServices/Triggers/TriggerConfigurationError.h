#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace oculant {

// A refusal of the model's rule checks, with its one user-facing sentence.
class TriggerConfigurationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;

    static constexpr std::string_view tooManyRules = "Keep up to 100 triggers.";
};

} // namespace oculant
