#pragma once

#include "controls/AwakeControlValueProvider.h"

#include <functional>

namespace oculant {

// Follows the control's value for a desktop panel: tells the value once at start and again
// whenever it changes. It looks again when awake.json's folder changes (inotify, also while the
// folder or the container is still missing), when the application named by the record exits (a
// pidfd) and when a timed awake value's expiry passes (a timer), so it notices an expiry even
// when the application cannot publish. Runs until SIGTERM or SIGINT.
class AwakeControlWatch {
public:
    // Gets each value to tell; returns false when it could not be told (the reader has gone).
    using Tell = std::function<bool(const AwakeControlValue&)>;

    explicit AwakeControlWatch(AwakeControlSources sources = {}) : m_sources(std::move(sources)) {}

    // Blocks SIGTERM and SIGINT in the calling thread (call it before any other thread starts, so
    // that every thread inherits the mask) and runs until one of them arrives: 0. Returns 1 when
    // a value could not be told or the watch cannot be set up.
    int run(const Tell& tell);

private:
    AwakeControlSources m_sources;
};

} // namespace oculant
