/*
 * Takes and drops the system's power locks over D-Bus from one worker thread. retain and release
 * only count holds per kind, bump m_generation and wake the worker. Under m_mutex, run snapshots
 * the counts, the reasons and the probe waiters. It then works unlocked: a one-time probe of each
 * backend, the probe callbacks, and for each slot either releasing a lock no longer wanted or
 * trying candidates in order. Finally it records the snapshot's generation as settled, which
 * waitUntilSettled waits for; a change made meanwhile leaves the generation ahead and starts
 * another pass.
 */
#include "OculantPlatform/PowerManagement/SystemInhibitors.h"

#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/UTF8.h"
#include "OculantPlatform/PowerManagement/BusConnection.h"
#include "OculantPlatform/PowerManagement/LogindInhibitors.h"

#include <csignal>
#include <optional>
#include <pthread.h>

namespace oculant {

namespace {

using Backend = SystemInhibitors::Backend;

constexpr const char* appName = "Oculant";
// run tries a backend only while statusOf returns exactly this string.
constexpr const char* available = "available";
constexpr const char* unprobed = "unprobed";

// Where each backend lives, and the interface the probe looks for.
struct Service {
    bool systemBus;
    const char* destination;
    const char* path;
    const char* interface;
};

Service serviceOf(Backend backend) {
    switch (backend) {
    case Backend::logind:
        return {true, logind::destination, logind::path, logind::interface};
    case Backend::portal:
        return {false, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                "org.freedesktop.portal.Inhibit"};
    case Backend::gnomeSession:
        return {false, "org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager"};
    case Backend::powerManagement:
        return {false, "org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
                "org.freedesktop.PowerManagement.Inhibit"};
    case Backend::screenSaver:
        return {false, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"};
    }
    return {};
}

// The order of the report and of probing. It matches the enumerators' values, which index
// m_statuses.
constexpr std::array allBackends{Backend::logind, Backend::portal, Backend::gnomeSession, Backend::powerManagement,
                                 Backend::screenSaver};

// The portal's and the GNOME session's flags.
constexpr std::uint32_t suspendFlag = 4;
// suspendFlag goes with the desktop system-sleep slot and idleFlag with the display slot; logind's
// slot carries 0, which take never sends.
constexpr std::uint32_t idleFlag = 8;

// A lock held: logind's descriptor, the portal's request, or a cookie.
struct Lock {
    Backend backend;
    FileDescriptor descriptor;
    std::string request;
    std::uint32_t cookie = 0;
};

// One lock the process may hold, with the backends that can give it in the order they are tried.
struct Slot {
    InhibitKind kind;
    std::uint32_t flags;
    std::vector<Backend> candidates;
    std::optional<Lock> lock;
};

// System sleep is index 0 and any other kind is index 1. The index selects m_counts, m_reasons and
// each slot's entry in the wanted snapshot.
std::size_t indexOf(InhibitKind kind) { return kind == InhibitKind::systemSleep ? 0 : 1; }

std::string unavailable(const std::string& reason) { return "unavailable: " + reason; }

} // namespace

// Only the worker thread touches this. There are two system-sleep slots, logind's and the
// desktop's, so one system-sleep hold can take two locks at once.
struct SystemInhibitors::Worker {
    std::unique_ptr<BusConnection> system;
    std::unique_ptr<BusConnection> session;
    bool probed = false;
    std::array<Slot, 3> slots{
        Slot{InhibitKind::systemSleep, 0, {Backend::logind}, std::nullopt},
        Slot{InhibitKind::systemSleep, suspendFlag, {Backend::portal, Backend::gnomeSession, Backend::powerManagement},
             std::nullopt},
        Slot{InhibitKind::displaySleep, idleFlag, {Backend::portal, Backend::gnomeSession, Backend::screenSaver},
             std::nullopt},
    };

    // Returned by reference, so take can replace a dropped connection in place.
    std::unique_ptr<BusConnection>& connectionFor(Backend backend) {
        return serviceOf(backend).systemBus ? system : session;
    }

    // The backend's lock, or nothing with the reason in `failure`.
    std::optional<Lock> take(Backend backend, std::uint32_t flags, const std::string& reason,
                             const BusAddresses& addresses, std::chrono::milliseconds timeout, std::string& failure) {
        const Service service = serviceOf(backend);
        auto& connection = connectionFor(backend);
        if (!connection || !connection->isConnected()) {
            // The bus went away since the probe (its daemon restarted): connect again.
            const auto& address = service.systemBus ? addresses.system : addresses.session;
            // A failed open leaves its reason in failure for the caller to record.
            connection = address ? BusConnection::open(*address, timeout, failure) : nullptr;
            if (!connection)
                return std::nullopt;
        }
        BusCall call{service.destination, service.path, service.interface, "Inhibit", {}};
        switch (backend) {
        case Backend::logind:
            // Only "idle", only "block": never a lock on a sleep or shutdown the user asks for.
            call.arguments = {std::string("idle"), std::string(appName), reason, std::string("block")};
            break;
        case Backend::portal:
            call.arguments = {std::string(), flags, BusStringOptions{{"reason", reason}}};
            break;
        case Backend::gnomeSession:
            call.arguments = {std::string(appName), std::uint32_t{0}, reason, flags};
            break;
        case Backend::powerManagement:
        case Backend::screenSaver:
            call.arguments = {std::string(appName), reason};
            break;
        }
        auto reply = connection->call(call);
        if (const auto* error = std::get_if<BusError>(&reply)) {
            failure = error->reason();
            return std::nullopt;
        }
        auto& values = std::get<std::vector<BusValue>>(reply);
        // D-Bus type codes: 'h' is a Unix descriptor from logind, 'o' the portal's request object
        // path, and 'u' a 32-bit cookie from the others. A logind reply must also carry a valid
        // descriptor.
        const char expected = backend == Backend::logind ? 'h' : backend == Backend::portal ? 'o' : 'u';
        if (values.size() != 1 || values[0].type != expected ||
            (expected == 'h' && !values[0].descriptor.valid())) {
            failure = "unexpected answer";
            return std::nullopt;
        }
        // All three members are filled from the one value; release reads only the member that fits
        // the backend.
        Lock lock{backend, std::move(values[0].descriptor), values[0].text,
                  static_cast<std::uint32_t>(values[0].number)};
        return lock;
    }

    // Ends a lock: logind's by closing its descriptor, the others by a call (a failed call
    // leaves nothing behind once our connection closes).
    void release(Lock& lock) {
        if (lock.backend == Backend::logind) {
            lock.descriptor.reset();
            return;
        }
        const auto& connection = connectionFor(lock.backend);
        if (!connection || !connection->isConnected())
            return; // the peer dropped it with the connection
        const Service service = serviceOf(lock.backend);
        if (lock.backend == Backend::portal) {
            // The portal's lock ends by closing the request object whose path take stored.
            connection->call({service.destination, lock.request, "org.freedesktop.portal.Request", "Close", {}});
            return;
        }
        // The GNOME session's method is spelled "Uninhibit"; the two freedesktop interfaces use
        // "UnInhibit".
        connection->call({service.destination, service.path, service.interface,
                          lock.backend == Backend::gnomeSession ? "Uninhibit" : "UnInhibit", {lock.cookie}});
    }
};

std::string_view SystemInhibitors::name(Backend backend) {
    switch (backend) {
    case Backend::logind: return "logind";
    case Backend::portal: return "portal";
    case Backend::gnomeSession: return "GNOME session";
    case Backend::powerManagement: return "PowerManagement";
    case Backend::screenSaver: return "ScreenSaver";
    }
    return "";
}

// A backend whose bus has no address is unavailable from the start, with the reason BusAddresses
// gives; the others stay "unprobed" until the worker probes them. With both addresses absent,
// m_inert is set and no worker ever starts.
SystemInhibitors::SystemInhibitors(BusAddresses addresses, std::chrono::milliseconds timeout)
    : m_addresses(std::move(addresses)), m_timeout(timeout), m_inert(!m_addresses.system && !m_addresses.session) {
    for (const Backend backend : allBackends) {
        const bool systemBus = serviceOf(backend).systemBus;
        const auto& address = systemBus ? m_addresses.system : m_addresses.session;
        m_statuses[static_cast<std::size_t>(backend)] =
            address ? unprobed : unavailable(systemBus ? m_addresses.systemMissing : m_addresses.sessionMissing);
    }
}

SystemInhibitors::~SystemInhibitors() {
    // request_stop wakes the worker's wait through its stop token. join then waits for any pass in
    // flight, whose calls are bounded by m_timeout, and for run to free the Worker.
    if (m_worker.joinable()) {
        m_worker.request_stop();
        m_worker.join();
    }
}

void SystemInhibitors::startWorker() {
    // Called with m_mutex held.
    if (m_inert || m_worker.joinable())
        return;
    m_state = std::make_unique<Worker>();
    // The worker takes no signal: they stay with the threads that wait for them (the run
    // command blocks SIGINT and SIGTERM to forward them to its child).
    sigset_t all, previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    // The new thread inherits the mask in force when it is created, so the full mask is set only
    // around the constructor and the caller's mask is restored just after.
    m_worker = std::jthread([this](std::stop_token token) { run(token); });
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Only a kind's first hold (count 0 to 1) records its reason and wakes the worker; later holds
// only count. Example: retain(displaySleep, "A") then retain(displaySleep, "B") keeps reason "A"
// with count 2.
void SystemInhibitors::retain(InhibitKind kind, const std::string& reason) {
    std::lock_guard lock(m_mutex);
    const auto i = indexOf(kind);
    if (m_counts[i]++ > 0)
        return;
    m_reasons[i] = plainReason(reason);
    ++m_generation;
    startWorker();
    m_wake.notify_all();
}

void SystemInhibitors::release(InhibitKind kind) {
    std::lock_guard lock(m_mutex);
    const auto i = indexOf(kind);
    // An unmatched release at zero is ignored. Only the last release (1 to 0) bumps the
    // generation, so the worker drops the lock on its next pass.
    if (m_counts[i] == 0 || --m_counts[i] > 0)
        return;
    ++m_generation;
    m_wake.notify_all();
}

// Also starts the worker when nothing is held. When inert, done runs with the constructor's
// statuses after the lock is released, since statuses locks m_mutex itself.
void SystemInhibitors::probe(std::function<void(const Report&)> done) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_inert) {
            m_probeWaiters.push_back(std::move(done));
            startWorker();
            m_wake.notify_all();
            return;
        }
    }
    done(statuses());
}

bool SystemInhibitors::waitUntilSettled(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    if (m_inert)
        return true; // nothing is ever pending
    // Example: called at generation 4 with 3 settled, it waits for the pass that snapshotted 4.
    // Later changes do not raise the target, but a pending probe or a pass in progress still keeps
    // it waiting.
    const auto target = m_generation;
    return m_settledChange.wait_for(lock, limit,
                                    [&] { return m_settled >= target && m_probeWaiters.empty() && !m_busy; });
}

SystemInhibitors::Report SystemInhibitors::statuses() const {
    // std::mutex is not recursive: no caller may hold m_mutex here. This is why run calls
    // statuses, setStatus and statusOf only after unlocking.
    std::lock_guard lock(m_mutex);
    Report report;
    for (const Backend backend : allBackends)
        report.push_back({std::string(name(backend)), m_statuses[static_cast<std::size_t>(backend)]});
    return report;
}

void SystemInhibitors::setStatus(Backend backend, std::string status) {
    std::lock_guard lock(m_mutex);
    m_statuses[static_cast<std::size_t>(backend)] = std::move(status);
}

std::string SystemInhibitors::statusOf(Backend backend) const {
    std::lock_guard lock(m_mutex);
    return m_statuses[static_cast<std::size_t>(backend)];
}

std::string SystemInhibitors::describe(const Report& report) {
    std::string text;
    for (const auto& [backend, status] : report) {
        if (!text.empty())
            text += "; ";
        text += backend + ": " + status;
    }
    return text;
}

std::string SystemInhibitors::plainReason(std::string_view label) {
    const std::string valid = UTF8::replacingInvalid(label);
    std::string reason;
    std::string_view rest = valid;
    while (!rest.empty()) {
        const auto sequence = UTF8::next(rest);
        const char32_t c = sequence.codePoint;
        // C0 controls, DEL, and C1 controls.
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        if (!control) {
            // A character that would pass reasonLimit ends the text, so a multibyte character is
            // never split. Example: with 127 bytes taken, a 2-byte character stops the loop.
            if (reason.size() + sequence.length > reasonLimit)
                break;
            reason.append(rest.substr(0, sequence.length));
        } else if (!reason.empty() && reason.back() != ' ' && reason.size() < reasonLimit) {
            reason += ' '; // a line break or tab between words still parts them
        }
        rest.remove_prefix(sequence.length);
    }
    // Drops the space a trailing control character may have left.
    while (!reason.empty() && reason.back() == ' ')
        reason.pop_back();
    // Empty or all-control input falls back to appName.
    return reason.empty() ? appName : reason;
}

void SystemInhibitors::run(std::stop_token token) {
    Worker& w = *m_state;
    std::unique_lock lock(m_mutex);
    while (true) {
        // The wait also returns once stop is requested. Otherwise it needs a change not yet
        // settled or a waiting probe.
        m_wake.wait(lock, token, [&] { return m_generation != m_settled || !m_probeWaiters.empty(); });
        if (token.stop_requested())
            break;
        const auto generation = m_generation;
        const std::array<bool, 2> wanted{m_counts[0] > 0, m_counts[1] > 0};
        const auto reasons = m_reasons;
        auto waiters = std::move(m_probeWaiters);
        // The moved-from vector is cleared so its state is known to be empty.
        m_probeWaiters.clear();
        // Keeps waitUntilSettled waiting while this pass runs, even when the generation is already
        // settled.
        m_busy = true;
        lock.unlock();

        // Probe each backend once: its bus, its name's owner, and its interface.
        if (!w.probed) {
            // Set before probing, so a failed probe is never repeated.
            w.probed = true;
            for (const bool systemBus : {true, false}) {
                const auto& address = systemBus ? m_addresses.system : m_addresses.session;
                if (!address)
                    continue;
                std::string failure;
                // One connection serves every backend on this bus. If it fails to open, each of
                // those backends is marked with the open failure.
                auto connection = BusConnection::open(*address, m_timeout, failure);
                for (const Backend backend : allBackends) {
                    const Service service = serviceOf(backend);
                    if (service.systemBus != systemBus)
                        continue;
                    if (!connection) {
                        setStatus(backend, unavailable(failure));
                        continue;
                    }
                    setStatus(backend, [&]() -> std::string {
                        const auto owner = connection->call({"org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                             "org.freedesktop.DBus", "NameHasOwner",
                                                             {std::string(service.destination)}});
                        if (const auto* error = std::get_if<BusError>(&owner))
                            return unavailable(error->reason());
                        const auto& owned = std::get<std::vector<BusValue>>(owner);
                        // A false NameHasOwner answer reads as number 0.
                        if (owned.size() != 1 || owned[0].number == 0)
                            return unavailable("name not owned");
                        const auto introspection =
                            connection->call({service.destination, service.path,
                                              "org.freedesktop.DBus.Introspectable", "Introspect", {}});
                        if (const auto* error = std::get_if<BusError>(&introspection))
                            return unavailable(error->reason());
                        const auto& xml = std::get<std::vector<BusValue>>(introspection);
                        const std::string wantedInterface = std::string("interface name=\"") + service.interface + "\"";
                        // A plain substring search of the introspection XML for the interface's
                        // declaration.
                        if (xml.size() != 1 || xml[0].text.find(wantedInterface) == std::string::npos)
                            return unavailable("unknown interface");
                        if (backend == Backend::portal) {
                            // The portal must also answer a Get of its version property; only an
                            // error reply counts against it.
                            const auto version = connection->call(
                                {service.destination, service.path, "org.freedesktop.DBus.Properties", "Get",
                                 {std::string(service.interface), std::string("version")}});
                            if (const auto* error = std::get_if<BusError>(&version))
                                return unavailable(error->reason());
                        }
                        return available;
                    }());
                }
                (systemBus ? w.system : w.session) = std::move(connection);
            }
        }
        // Callbacks run on this thread without m_mutex held, and only after the probe has filled
        // every status.
        if (!waiters.empty()) {
            const Report report = statuses();
            for (const auto& done : waiters)
                done(report);
        }

        for (Slot& slot : w.slots) {
            const bool want = wanted[indexOf(slot.kind)];
            if (!want && slot.lock) {
                w.release(*slot.lock);
                slot.lock.reset();
            } else if (want && !slot.lock) {
                for (const Backend backend : slot.candidates) {
                    // Any status other than "available", including one set by a failure in an
                    // earlier pass or slot, skips the backend.
                    if (statusOf(backend) != available)
                        continue;
                    std::string failure;
                    if (auto taken = w.take(backend, slot.flags, reasons[indexOf(slot.kind)], m_addresses,
                                            m_timeout, failure)) {
                        slot.lock = std::move(taken);
                        break;
                    }
                    // A failure marks the backend unavailable for good, so later passes and other
                    // slots skip it. Example: if the portal refuses the system-sleep lock, the
                    // GNOME session is tried next, and the display slot will not try the portal
                    // either.
                    setStatus(backend, unavailable(failure));
                }
            }
        }

        lock.lock();
        // The snapshot's generation, not the current one: if retain or release ran during the
        // pass, m_generation is ahead and the loop goes round again.
        m_settled = generation;
        m_busy = false;
        m_settledChange.notify_all();
    }
    // Stopping: the locks end locally with their descriptors and connections, without a call.
    lock.unlock();
    // The Worker is freed here, on the only thread that touches it, before the destructor's join
    // returns.
    m_state.reset();
}

} // namespace oculant
