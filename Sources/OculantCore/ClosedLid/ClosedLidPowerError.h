#pragma once

#include <exception>
#include <string>

namespace oculant {

// The failures of running a power-setting command.
class ClosedLidPowerError : public std::exception {
public:
    enum class Code {
        childDidNotExit, // the child outlived SIGTERM, SIGKILL and one more second
    };

    explicit ClosedLidPowerError(Code code);

    Code code() const { return m_code; }
    const std::string& description() const { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

    friend bool operator==(const ClosedLidPowerError& a, const ClosedLidPowerError& b) {
        return a.m_code == b.m_code;
    }

private:
    Code m_code;
    std::string m_description;
};

} // namespace oculant
