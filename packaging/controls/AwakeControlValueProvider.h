#pragma once

#include "controls/AwakeControlValue.h"

#include "OculantCore/ControlCenter/AwakeControlState.h"
#include "OculantCore/ControlCenter/AwakeControlStateStore.h"
#include "OculantPlatform/Foundation/Date.h"
#include "OculantPlatform/Processes/RunningApplication.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace oculant {

// Where the control's value comes from. The live parts read the application group's
// container, /proc and the wall clock; tests replace them. The container has no default: the
// program's entry names it (AwakeControlStateStore::containerLookup of its simulated Mac); without
// one there is no store and the value is not awake.
struct AwakeControlSources {
    AwakeControlStateStore::ContainerLookup containerURL;
    std::function<std::optional<RunningApplication>(std::int32_t pid)> runningApplication =
        RunningApplication::withProcessIdentifier;
    std::function<Date()> now = Date::systemNow;
};

// One reading of the control's value, with what it was read from, so that a watcher knows
// what can change it next.
struct AwakeControlReading {
    AwakeControlValue value;
    std::optional<std::filesystem::path> storeDirectory; // absent without a container
    std::optional<RunningApplication> application;       // the record's application, while it runs
    std::optional<Date> expiry;                          // when a timed awake value ends
};

// The control's value provider. It keeps nothing between calls: every reading reads the one
// small file the application publishes and asks about one process.
class AwakeControlValueProvider {
public:
    // The value shown before any is known: not awake, not paused.
    static constexpr AwakeControlValue previewValue{};

    explicit AwakeControlValueProvider(AwakeControlSources sources = {}) : m_sources(std::move(sources)) {}

    // The current value; never fails: every problem in locating or reading the state gives
    // not awake and not paused.
    AwakeControlValue currentValue() const { return read().value; }

    // Awake only while the record's application runs (the application with the identifier
    // AwakeControlStateStore::hostBundleID, not a zombie) and the record has an indefinite hold
    // or a latest expiry later than now. Paused is the record's, even when the application has
    // gone.
    AwakeControlReading read() const;

private:
    AwakeControlSources m_sources;
};

} // namespace oculant
