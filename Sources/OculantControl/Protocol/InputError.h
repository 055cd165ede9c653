#pragma once

#include <exception>
#include <string>

namespace oculant {

// Something the user or a peer can put right: a bad link, an oversized message, a lock held
// by another instance, a request the router does not serve. The text is shown as it is.
class InputError : public std::exception {
  public:
    explicit InputError(std::string text) : m_text(std::move(text)) {}

    const std::string& text() const { return m_text; }
    const char* what() const noexcept override { return m_text.c_str(); }

    friend bool operator==(const InputError& a, const InputError& b) { return a.m_text == b.m_text; }

  private:
    std::string m_text;
};

} // namespace oculant
