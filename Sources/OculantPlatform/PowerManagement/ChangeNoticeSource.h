#pragma once

namespace oculant {

// A kernel descriptor that becomes ready when something the application watches may have
// changed (a uevent socket, an inotify instance, a sysfs attribute). The shell waits on the
// descriptor in its event loop and calls `drain` when it is ready; the source never blocks and
// never reads the facts themselves.
// Real implementations: PowerSupplyEvents, PlatformProfileEvents, SimulatedFactEvents,
// NetworkChangeEvents, ResolverChangeEvents, MountChangeEvents and USBDeviceEvents. No stand-in:
// a fact without a source of notices simply has no notifier. Fake: PipeNoticeSource
// (tests/support/PipeNoticeSource.h).
class ChangeNoticeSource {
  public:
    enum class Readiness {
        readable, // ready to read (sockets, inotify)
        priority, // an exceptional condition (sysfs attributes announce changes as POLLPRI)
    };

    virtual ~ChangeNoticeSource() = default;
    // The descriptor to wait on; -1 when the source could not be set up.
    virtual int descriptor() const = 0;
    virtual Readiness readiness() const { return Readiness::readable; }
    // Consumes every notice waiting. True when any of them concerns the watched facts.
    virtual bool drain() = 0;
};

} // namespace oculant
