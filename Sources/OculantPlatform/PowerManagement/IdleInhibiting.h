#pragma once

#include <string>

namespace oculant {

// The two kinds of system lock a process holds while it has power assertions: keeping the
// machine from idle sleep, and keeping the display from idle sleep. Never a lock that would
// stop a sleep the user asks for.
enum class InhibitKind { systemSleep, displaySleep };

// The process's system locks, counted by kind: the first holder of a kind takes them, the last
// one to let go releases them.
//
// Real implementation: `SystemInhibitors` (the real buses, or none under the simulated Mac). No
// stand-in: where no bus answers, the real one holds no lock. Fake:
// `RecordingLocks` in tests/OculantCore/Power/NativeAssertionsTests.cpp.
class IdleInhibiting {
  public:
    virtual ~IdleInhibiting() = default;

    // `reason` is shown by the desktop's and logind's lists of inhibitors.
    virtual void retain(InhibitKind kind, const std::string& reason) = 0;
    virtual void release(InhibitKind kind) = 0;
};

} // namespace oculant
