#pragma once

#include <exception>
#include <string>

namespace oculant {

// No application answers on the control socket. The socket client throws this, and only
// this, for that case, so that a caller can start the application and try again.
class AppConnectionUnavailable : public std::exception {
  public:
    explicit AppConnectionUnavailable(std::string text) : m_text(std::move(text)) {}

    const std::string& text() const { return m_text; }
    const char* what() const noexcept override { return m_text.c_str(); }

    friend bool operator==(const AppConnectionUnavailable& a, const AppConnectionUnavailable& b) {
        return a.m_text == b.m_text;
    }

  private:
    std::string m_text;
};

} // namespace oculant
