#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace oculant::test {

// The environment of this process with some variables replaced (a missing value removes one).
std::vector<std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& changes);

// A program started for a test, with standard output and error captured in files.
class Subprocess {
public:
    Subprocess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment);
    ~Subprocess(); // kills the process if it still runs

    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    pid_t pid() const { return m_pid; }
    void signal(int number);
    // The wait status, or nothing when it has not exited within the time.
    std::optional<int> wait(double seconds);
    std::string standardOutput() const;
    std::string standardError() const;

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    std::filesystem::path m_directory;
};

struct ProcessResult {
    int exitStatus = -1; // -1 when it did not exit normally in time
    std::string standardOutput;
    std::string standardError;
};

// Runs a program to its end (killing it after `seconds`).
ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, double seconds = 10);

// Ends every process of this user whose environment holds exactly `entry` (for example
// "OCULANT_STATE_DIR=/tmp/oculant-test-…", unique to one test): the copies of the application a
// tool started detached, and whatever they started. SIGTERM, then SIGKILL after `seconds`.
void endProcessesWithEnvironment(const std::string& entry, double seconds = 5);

// The program of that name in a folder of PATH, or nothing.
std::optional<std::filesystem::path> findProgram(const std::string& name);

// Polls `condition` every 10 ms for up to `seconds`.
bool waitFor(const std::function<bool()>& condition, double seconds);

} // namespace oculant::test
