#pragma once

#include "OculantCore/ClosedLid/CancellationError.h"

#include <exception>
#include <string>

namespace oculant {

// Why a closed-lid operation did not succeed: the error itself (HelperClientError, the
// transport's own, or CancellationError when a later operation superseded it) and its text.
// Made from a bare text it is a refusal (HelperClientError::rejected).
class ClosedLidFailure {
public:
    ClosedLidFailure(std::string text); // NOLINT(google-explicit-constructor): a refusal's text
    explicit ClosedLidFailure(std::exception_ptr error);
    static ClosedLidFailure cancellation() { return ClosedLidFailure(std::make_exception_ptr(CancellationError())); }

    const std::string& text() const { return m_text; }
    bool cancelled() const { return m_cancelled; }
    const std::exception_ptr& error() const { return m_error; }
    operator std::string() const { return m_text; } // NOLINT(google-explicit-constructor)

private:
    std::exception_ptr m_error;
    std::string m_text;
    bool m_cancelled = false;
};

} // namespace oculant
