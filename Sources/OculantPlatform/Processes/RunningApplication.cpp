/*
 * Builds a RunningApplication for a pid from /proc: its start time, the target of its exe link,
 * and the bundle identifier when the executable lies in a bundle. The start time is read before
 * and after the link, so every field describes one run.
 */
#include "OculantPlatform/Processes/RunningApplication.h"

#include "OculantPlatform/Processes/ApplicationBundle.h"
#include "OculantPlatform/Processes/ProcessStartTime.h"
#include "OculantPlatform/Processes/RunningProcess.h"

#include <string>
#include <system_error>

namespace oculant {

std::optional<RunningApplication> RunningApplication::withProcessIdentifier(std::int32_t pid) {
    if (pid <= 0)
        return std::nullopt;
    const auto before = ProcessStartTime::micros(pid);
    if (!before)
        return std::nullopt;
    std::error_code error;
    // An error, such as reading another user's link, gives nothing instead of throwing. An empty
    // target is refused too.
    const auto link = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error || link.empty())
        return std::nullopt;
    // An application upgraded in place while it runs is still that application.
    std::filesystem::path executable(RunningProcess::withoutDeletedMark(link.native()));
    // A changed or missing start time means the process ended or its pid was reused while the link
    // was read. For example, a start of 5'000'000 before and nothing after gives nothing.
    if (ProcessStartTime::micros(pid) != before)
        return std::nullopt;

    RunningApplication application;
    application.processIdentifier = pid;
    application.startMicros = *before;
    application.executable = std::move(executable);
    // A bundle without a readable identifier leaves only bundleIdentifier empty; the application
    // is still returned.
    if (const auto bundle = ApplicationBundle::containing(application.executable))
        application.bundleIdentifier = bundle->identifier();
    return application;
}

} // namespace oculant
