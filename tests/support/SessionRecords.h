#pragma once

#include "OculantCore/History/SessionRecord.h"

#include <string>

namespace oculant::test {

// A session that ended normally, started and last seen at the given seconds since 2001.
inline SessionRecord completedSessionRecord(double start, double end, const std::string& label = "Build") {
    SessionRecord r;
    r.id = UUID::random();
    r.holdID = UUID::random();
    r.source = HoldSource::cli;
    r.label = label;
    r.startedAt = Date{start};
    r.lastObservedAt = Date{end};
    r.endedAt = Date{end};
    r.endReason = HoldEndReason::stopped;
    return r;
}

} // namespace oculant::test
