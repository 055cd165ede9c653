#pragma once

#include <stdexcept>
#include <string>

namespace oculant {

// An error of an update cycle: its domain and code, and one user sentence.
class UpdateError : public std::runtime_error {
public:
    // The coordinator's own refusals.
    static constexpr const char* coordinatorDomain = "OculantUpdates";

    UpdateError(std::string domain, int code, const std::string& text)
        : std::runtime_error(text), m_domain(std::move(domain)), m_code(code) {}

    const std::string& domain() const { return m_domain; }
    int code() const { return m_code; }

private:
    std::string m_domain;
    int m_code;
};

} // namespace oculant
