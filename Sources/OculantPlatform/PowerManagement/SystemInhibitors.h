#pragma once

#include "OculantPlatform/PowerManagement/BusAddresses.h"
#include "OculantPlatform/PowerManagement/IdleInhibiting.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace oculant {

// The system's own power locks, one per kind per process:
// - keeping the machine from idle sleep: logind's "idle" inhibitor in "block" mode on the system
//   bus, and the desktop's system-sleep inhibitor on the session bus (the portal with flag 4,
//   else the GNOME session with flag 4, else PowerManagement);
// - keeping the display from idle sleep: the desktop's idle inhibitor (the portal with flag 8,
//   else the GNOME session with flag 8, else ScreenSaver).
// Nothing is ever taken in "sleep" or "shutdown" mode: a sleep the user asks for still happens.
//
// Every lock dies with the process (logind's with its descriptor, the desktop's with our bus
// connection). A worker thread owns the connections and does all bus work, each call bounded by
// the timeout, so neither the caller's thread nor a request waits on a bus. Each backend is
// probed once; one that is refused or fails is reported as "unavailable: <reason>" and the next
// one of its kind is used. Without any bus address nothing starts and every backend is
// reported unavailable with the reason. A program makes one and shares it with what takes locks.
class SystemInhibitors final : public IdleInhibiting {
  public:
    static constexpr std::chrono::milliseconds defaultTimeout{500};
    static constexpr std::size_t reasonLimit = 128; // bytes, cut on a character boundary

    enum class Backend { logind, portal, gnomeSession, powerManagement, screenSaver };
    static constexpr std::size_t backendCount = 5;
    static std::string_view name(Backend backend);

    struct BackendStatus {
        std::string backend; // "logind", "portal", "GNOME session", "PowerManagement", "ScreenSaver"
        std::string status;  // "available" or "unavailable: <reason>"
        bool operator==(const BackendStatus&) const = default;
    };
    using Report = std::vector<BackendStatus>;

    explicit SystemInhibitors(BusAddresses addresses, std::chrono::milliseconds timeout = defaultTimeout);
    // Stops the worker; the locks end with its connections and descriptors.
    ~SystemInhibitors() override;
    SystemInhibitors(const SystemInhibitors&) = delete;
    SystemInhibitors& operator=(const SystemInhibitors&) = delete;

    void retain(InhibitKind kind, const std::string& reason) override;
    void release(InhibitKind kind) override;

    // Probes every backend (once per process) and hands the results to `done`, on the worker's
    // thread, or at once on the caller's when there is no bus at all.
    void probe(std::function<void(const Report&)> done);
    // Waits until the worker has acted on every change made so far; false when `limit` passed.
    bool waitUntilSettled(std::chrono::milliseconds limit);
    // What is known of each backend now ("unprobed" before the probe).
    Report statuses() const;

    // "logind: available; portal: unavailable: name not owned; ..."
    static std::string describe(const Report& report);
    // A hold's label as a reason on the bus: plain text (no control characters, invalid UTF-8
    // replaced), at most `reasonLimit` bytes cut on a character boundary, never empty.
    static std::string plainReason(std::string_view label);

  private:
    struct Worker;

    void startWorker();
    void run(std::stop_token token);
    void setStatus(Backend backend, std::string status);
    std::string statusOf(Backend backend) const;

    const BusAddresses m_addresses;
    const std::chrono::milliseconds m_timeout;
    const bool m_inert; // no bus address at all: nothing to start

    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::condition_variable m_settledChange;
    std::array<int, 2> m_counts{};
    std::array<std::string, 2> m_reasons;
    std::uint64_t m_generation = 0;
    std::uint64_t m_settled = 0;
    bool m_busy = false; // the worker is acting on a snapshot
    std::vector<std::function<void(const Report&)>> m_probeWaiters;
    std::array<std::string, backendCount> m_statuses;

    std::unique_ptr<Worker> m_state; // touched only by the worker thread
    std::jthread m_worker;           // last: stopped and joined before the rest goes
};

} // namespace oculant
