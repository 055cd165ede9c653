#pragma once

namespace oculant {

// What the history adds up to: the time covered by at least one session, and how many
// sessions there are.
struct HistoryStatistics {
    double awakeSeconds = 0; // length of the union of all session intervals
    int reasons = 0;         // completed plus running sessions
    int completed = 0;       // completed sessions

    friend bool operator==(const HistoryStatistics&, const HistoryStatistics&) = default;
};

} // namespace oculant
