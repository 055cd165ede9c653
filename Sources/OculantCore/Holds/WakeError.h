#pragma once

#include <optional>
#include <stdexcept>
#include <string_view>

namespace oculant {

// The engine's refusals. The raw value travels as a control reply's `code`; the description is
// the message shown to the user.
class WakeError : public std::exception {
public:
    enum class Code {
        automationPaused,
        holdNotFound,
        notRenewable,
        lowPowerMode,
        lowBattery,
        invalidDuration,
        notTimed,
        labelTooLong,
    };

    explicit WakeError(Code code) : m_code(code) {}
    Code code() const { return m_code; }
    std::string_view rawValue() const { return rawValue(m_code); }
    std::string_view description() const { return description(m_code); }
    const char* what() const noexcept override { return description(m_code).data(); }

    static std::string_view rawValue(Code code);
    static std::string_view description(Code code);
    static std::optional<Code> from(std::string_view rawValue);

    friend bool operator==(const WakeError& a, const WakeError& b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

} // namespace oculant
