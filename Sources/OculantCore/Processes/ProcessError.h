#pragma once

#include <stdexcept>
#include <string>

namespace oculant {

// A child process could not be started: one sentence naming the program and the system's reason.
class ProcessError : public std::runtime_error {
public:
    ProcessError(int errorNumber, const std::string& message)
        : std::runtime_error(message), m_errorNumber(errorNumber) {}
    int errorNumber() const { return m_errorNumber; }

private:
    int m_errorNumber;
};

} // namespace oculant
