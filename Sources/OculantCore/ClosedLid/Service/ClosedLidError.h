// The errors of the closed-lid lease rules.
#pragma once

#include "OculantCore/ClosedLid/Service/ClosedLidStopReason.h"
#include "OculantCore/ClosedLid/Service/HelperReplyCode.h"

#include <exception>
#include <optional>

namespace oculant {

// The refusals of the lease rules. Equality compares the case and, for `unsafe`, its reason.
class ClosedLidError : public std::exception {
public:
    enum class Code { unsafe, invalidPolicy, alreadyActive, missingLease, notLeaseOwner };

    static ClosedLidError unsafe(ClosedLidStopReason reason) { return {Code::unsafe, reason}; }
    static ClosedLidError invalidPolicy() { return {Code::invalidPolicy, std::nullopt}; }
    static ClosedLidError alreadyActive() { return {Code::alreadyActive, std::nullopt}; }
    static ClosedLidError missingLease() { return {Code::missingLease, std::nullopt}; }
    static ClosedLidError notLeaseOwner() { return {Code::notLeaseOwner, std::nullopt}; }

    Code code() const { return m_code; }
    // The stop reason of an `unsafe` refusal; absent for the other cases.
    std::optional<ClosedLidStopReason> reason() const { return m_reason; }
    // The code a service reply carries for this refusal.
    HelperReplyCode replyCode() const;
    // The user-facing sentence: an `unsafe` refusal describes itself with its reason's message.
    const char* description() const;
    const char* what() const noexcept override { return description(); }

    friend bool operator==(const ClosedLidError& a, const ClosedLidError& b) {
        return a.m_code == b.m_code && a.m_reason == b.m_reason;
    }

private:
    ClosedLidError(Code code, std::optional<ClosedLidStopReason> reason) : m_code(code), m_reason(reason) {}

    Code m_code;
    std::optional<ClosedLidStopReason> m_reason;
};

} // namespace oculant
