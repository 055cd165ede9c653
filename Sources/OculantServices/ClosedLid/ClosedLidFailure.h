#pragma once

#include <string>

namespace oculant {

// Why a closed-lid operation did not succeed, from the controller up to whoever asked (a hold's
// closed lid turned on or off, a trigger rule armed, closed lid brought in line with the holds):
// what kind of failure it is and the sentence the user sees. Errors thrown below the controller
// are classified once, where they are caught (`caught()`); from there only this value travels.
struct ClosedLidFailure {
    enum class Kind {
        // A later operation, the end of the hold or a changed setting superseded it; whoever
        // superseded it answers for itself, so callers stay silent about it.
        cancelled,
        // Said no before anything changed: the service's refusal, another change under way, the
        // battery warning not accepted, a hold or permission missing, automation paused.
        refused,
        // Tried and did not finish: the power command failed or timed out, turning closed lid
        // off was not confirmed, or the outcome could not be saved.
        failed,
        // The service could not be asked or understood: the connection was lost, its reply was
        // unreadable or from another build, or it failed in a way it does not report itself.
        unavailable,
    };

    Kind kind = Kind::cancelled;
    std::string text;

    static ClosedLidFailure cancellation();
    static ClosedLidFailure refused(std::string text) { return {Kind::refused, std::move(text)}; }
    static ClosedLidFailure failed(std::string text) { return {Kind::failed, std::move(text)}; }
    static ClosedLidFailure unavailable(std::string text) { return {Kind::unavailable, std::move(text)}; }
    // Called inside a catch block: the error being handled, classified by its class.
    // CancellationError is a cancellation, ClosedLidError (the lease rules) a refusal,
    // ClosedLidPowerError and ClosedLidSessionError failures; anything else, ProcessError (a
    // command that cannot start) included, leaves the service unavailable.
    static ClosedLidFailure caught();

    bool cancelled() const { return kind == Kind::cancelled; }

    friend bool operator==(const ClosedLidFailure&, const ClosedLidFailure&) = default;
};

} // namespace oculant
