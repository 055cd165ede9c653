#pragma once

#include <string>

namespace oculant {

// Why a closed-lid operation did not succeed, from the controller up to whoever asked (a hold's
// closed lid turned on or off, a trigger rule armed, closed lid brought in line with the holds):
// what kind of failure it is and the sentence the user sees. Errors thrown below the controller
// are classified once, where they are caught (`caught()`); from there only this value travels.
struct ClosedLidFailure {
    // Every caller reads only whether the operation was superseded: replies carry one code for
    // any closed-lid failure, and the sentence says what went wrong.
    enum class Kind {
        // A later operation, the end of the hold or a changed setting superseded it; whoever
        // superseded it answers for itself, so callers stay silent about it.
        cancelled,
        // Anything else: the service or the controller said no (another change under way, the
        // battery warning not accepted, a hold or permission missing), the power command failed
        // or timed out, or the service could not be asked or understood.
        failed,
    };

    Kind kind = Kind::cancelled;
    std::string text;

    static ClosedLidFailure cancellation();
    static ClosedLidFailure failed(std::string text) { return {Kind::failed, std::move(text)}; }
    // Called inside a catch block: the error being handled. CancellationError is a cancellation;
    // anything else a failure with the error's sentence (a ClosedLidError's, ClosedLidPowerError's
    // or ClosedLidSessionError's description, another exception's `what()`).
    static ClosedLidFailure caught();

    bool cancelled() const { return kind == Kind::cancelled; }

    friend bool operator==(const ClosedLidFailure&, const ClosedLidFailure&) = default;
};

} // namespace oculant
