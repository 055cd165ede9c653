#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace oculant {

// A failed system call on the control socket: a fixed context text, ": " and the system's
// text for the error number.
class SocketError : public std::runtime_error {
  public:
    SocketError(std::string_view context, int errorNumber);

    int errorNumber() const { return m_errorNumber; }

  private:
    int m_errorNumber;
};

} // namespace oculant
