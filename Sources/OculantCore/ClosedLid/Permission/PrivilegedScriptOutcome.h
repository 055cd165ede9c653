// The outcome of one administrator script.
#pragma once

#include <string>

namespace oculant {

// How one administrator script ended.
struct PrivilegedScriptOutcome {
    enum class Kind { succeeded, cancelled, failed };
    Kind kind = Kind::succeeded;
    std::string message; // `failed` only: one user-facing sentence

    static PrivilegedScriptOutcome succeeded() { return {Kind::succeeded, {}}; }
    // The person dismissed the password prompt.
    static PrivilegedScriptOutcome cancelled() { return {Kind::cancelled, {}}; }
    static PrivilegedScriptOutcome failed(std::string message) { return {Kind::failed, std::move(message)}; }

    friend bool operator==(const PrivilegedScriptOutcome&, const PrivilegedScriptOutcome&) = default;
};

} // namespace oculant
