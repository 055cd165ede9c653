#pragma once

#include <stdexcept>
#include <string>

namespace oculant {

// A failed request to the closed-lid service, as the application's controller reports it.
class HelperClientError : public std::runtime_error {
public:
    enum class Kind { rejected, disconnected, timedOut, invalidReply, helperUpdate };

    static HelperClientError rejected(const std::string& text) { return HelperClientError(Kind::rejected, text); }

    Kind kind() const { return m_kind; }

private:
    HelperClientError(Kind kind, const std::string& text) : std::runtime_error(text), m_kind(kind) {}
    Kind m_kind;
};

} // namespace oculant
