#include "OculantPlatform/Foundation/NameCollator.h"

#include <unicode/ucol.h>

namespace oculant {

struct NameCollator::Handle {
    UCollator* collator = nullptr;
    ~Handle() {
        if (collator != nullptr)
            ucol_close(collator);
    }
};

NameCollator::NameCollator() : m_handle(std::make_unique<Handle>()) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(nullptr, &status); // the default locale
    if (U_FAILURE(status)) {
        if (collator != nullptr)
            ucol_close(collator);
        return;
    }
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    if (U_FAILURE(status)) {
        ucol_close(collator);
        return;
    }
    m_handle->collator = collator;
}

NameCollator::~NameCollator() = default;

bool NameCollator::less(std::string_view a, std::string_view b) const {
    if (m_handle->collator == nullptr)
        return a < b;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        ucol_strcollUTF8(m_handle->collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                         static_cast<int32_t>(b.size()), &status);
    if (U_FAILURE(status))
        return a < b;
    return result == UCOL_LESS;
}

} // namespace oculant
