#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace oculant {

// A power assertion could not be created: domain "Oculant.PowerAssertion", the system's return
// code, and the sentence shown to the user.
class PowerAssertionError : public std::runtime_error {
  public:
    static constexpr std::string_view domain = "Oculant.PowerAssertion";

    explicit PowerAssertionError(std::int32_t code);

    std::int64_t code() const { return m_code; }

  private:
    std::int64_t m_code;
};

} // namespace oculant
