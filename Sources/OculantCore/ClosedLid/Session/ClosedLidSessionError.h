// The failures around a closed-lid session's files and its owner.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace oculant {

// The failures around a closed-lid session's files and its owner.
class ClosedLidSessionError : public std::exception {
  public:
    enum class Code {
        lockTimeout,               // the session lock stayed held elsewhere, or could not be taken
        startTimeUnreadable,       // the owner could not read its own start time
        revertedWhileUnresponsive, // sleep was turned back on while the owner did not respond
        revertedWhileDiskFull,     // the same, while the owner's heartbeat could not be written for
                                   // lack of disk space
        foreignSleepDisabled,      // sleep is off and no session explains it: another program's
                                   // setting, left alone
        stateFolderUnusable,       // the session's files cannot be written or locked in the state
                                   // folder, and it could not be repaired
        diskFull,                  // the session's files cannot be written for lack of disk space
    };

    explicit ClosedLidSessionError(Code code) : m_code(code) {}
    // With a sentence of its own in place of the code's (what stands at the state folder's path).
    ClosedLidSessionError(Code code, std::string detail) : m_code(code), m_detail(std::move(detail)) {}

    Code code() const { return m_code; }
    const char* description() const;
    const char* what() const noexcept override { return description(); }

    friend bool operator==(const ClosedLidSessionError& a, const ClosedLidSessionError& b) {
        return a.m_code == b.m_code;
    }

  private:
    Code m_code;
    std::string m_detail;
};

} // namespace oculant
