// The failures of closed-lid power commands and their readback.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace oculant {

// The failures of changing the power settings: running a power-setting command, confirming it
// by readback, or asking the machine to sleep.
class ClosedLidPowerError : public std::exception {
  public:
    enum class Code {
        commandFailed,         // the command exited with a non-zero status (the payload)
        sleepFailed,           // the sleep request failed with a kernel return code (the payload)
        requiresRoot,          // the native runner without root
        commandTimedOut,       // the command outlived its deadline
        permissionUnavailable, // sudo refused: the rule does not allow the command
        readbackMismatch,      // the command ran but the readback did not confirm it in time
        invalidDeadline,       // no component raises it; it exists for the vocabulary
        childDidNotExit,       // the child outlived SIGTERM, SIGKILL and one more second
    };

    // The cases without a payload.
    explicit ClosedLidPowerError(Code code);
    static ClosedLidPowerError commandFailed(std::int32_t status) { return {Code::commandFailed, status}; }
    static ClosedLidPowerError sleepFailed(std::int32_t code) { return {Code::sleepFailed, code}; }

    Code code() const { return m_code; }
    // The exit status or return code of commandFailed and sleepFailed; 0 otherwise.
    std::int32_t payload() const { return m_payload; }
    // The user-facing sentence; payloads are written as signed decimals.
    const std::string& description() const { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

    friend bool operator==(const ClosedLidPowerError& a, const ClosedLidPowerError& b) {
        return a.m_code == b.m_code && a.m_payload == b.m_payload;
    }

  private:
    ClosedLidPowerError(Code code, std::int32_t payload);

    Code m_code;
    std::int32_t m_payload = 0;
    std::string m_description;
};

} // namespace oculant
