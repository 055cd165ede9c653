#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace oculant {

// A child process could not be started: one sentence naming the program and the system's reason.
class ProcessError : public std::runtime_error {
public:
    ProcessError(int errorNumber, const std::string& message, std::string program = {})
        : std::runtime_error(message), m_errorNumber(errorNumber), m_program(std::move(program)) {}
    int errorNumber() const { return m_errorNumber; }
    // The program that could not be started, when known.
    const std::string& program() const { return m_program; }

private:
    int m_errorNumber;
    std::string m_program;
};

} // namespace oculant
