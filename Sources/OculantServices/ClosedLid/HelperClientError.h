#pragma once

#include <stdexcept>
#include <string>

namespace oculant {

// A failed request to the closed-lid service, as the application's controller reports it. The
// description is what every caller shows.
class HelperClientError : public std::runtime_error {
public:
    enum class Kind { rejected, disconnected, invalidReply, helperUpdate };

    // The carried text is the description.
    static HelperClientError rejected(const std::string& text) { return HelperClientError(Kind::rejected, text); }
    static HelperClientError disconnected() {
        return HelperClientError(Kind::disconnected, "Closed-lid stopped. Enable closed-lid again to continue.");
    }
    static HelperClientError invalidReply() {
        return HelperClientError(Kind::invalidReply, "Closed-lid returned an invalid reply.");
    }
    static HelperClientError helperUpdate() {
        return HelperClientError(Kind::helperUpdate, "Closed-lid needs an update. Restart Oculant.");
    }

    Kind kind() const { return m_kind; }

private:
    HelperClientError(Kind kind, const std::string& text) : std::runtime_error(text), m_kind(kind) {}
    Kind m_kind;
};

} // namespace oculant
