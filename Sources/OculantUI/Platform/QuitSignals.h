#pragma once

#include <csignal>
#include <vector>

namespace oculant {

// The signals that ask the application for its orderly quit, read from a signalfd on the main
// loop so that the quit runs as ordinary main-thread work.
//
// They are the signals whose default action ends the process: TERM, INT, HUP, QUIT, USR1,
// USR2, ALRM, XCPU (the soft CPU-time limit, which leaves time to wind down before the hard
// limit kills), VTALRM, PROF, POLL, STKFLT, PWR and the real-time signals. Left out are KILL and
// STOP, which cannot be caught; PIPE and XFSZ, which the application ignores so that a write
// fails with an error instead; and the faults of the process itself (SEGV, BUS, FPE, ILL, ABRT,
// TRAP, SYS), after which no orderly quit can run.
class QuitSignals {
public:
    // The candidates above, in signal-number order.
    static std::vector<int> candidates();

    // The candidates this process takes over: TERM and INT always; any other only when its
    // disposition is still the default. One ignored at start (nohup, a background job of a
    // shell) stays ignored, as asked; one with a handler keeps it.
    static sigset_t takenSet();

    // Blocks the taken signals in the calling thread and returns a non-blocking, close-on-exec
    // signalfd for them, or -1 when none can be opened (the signals are then left unblocked, to
    // end the process the ordinary way). Call it before any other thread starts, so that every
    // thread inherits the mask and only the descriptor sees them.
    static int block();

    // Reads every pending signal from the descriptor; returns how many there were.
    static int drain(int descriptor);
};

} // namespace oculant
