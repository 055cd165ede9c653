#include "OculantServices/ClosedLid/ClosedLidFailure.h"

#include "OculantServices/ClosedLid/HelperClientError.h"

namespace oculant {

ClosedLidFailure::ClosedLidFailure(std::string text)
    : m_error(std::make_exception_ptr(HelperClientError::rejected(text))), m_text(std::move(text)) {}

ClosedLidFailure::ClosedLidFailure(std::exception_ptr error) : m_error(std::move(error)) {
    try {
        std::rethrow_exception(m_error);
    } catch (const CancellationError& cancelled) {
        m_text = cancelled.what();
        m_cancelled = true;
    } catch (const std::exception& failure) {
        m_text = failure.what();
    } catch (...) {
        m_text = "Closed-lid returned an invalid reply.";
    }
}

} // namespace oculant
