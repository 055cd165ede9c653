/*
 * Opens an ICU collator for the locale the environment names, switches on numeric collation, and
 * keeps it in a Handle that `less` compares names with. If opening or configuring fails, the
 * handle stays empty and `less` falls back to byte order, so a NameCollator always gives some
 * order.
 */
#include "OculantPlatform/Foundation/NameCollator.h"

#include "OculantPlatform/Foundation/LocaleVariables.h"

#include <optional>
#include <string>
#include <unicode/ucol.h>

namespace oculant {
namespace {

// The collation locale the environment names; none (the root order) for "C" and "POSIX", which
// ICU would otherwise take for a locale that sorts every capital letter before "a".
std::optional<std::string> collationLocale(const UserEnvironment& environment) {
    // The first non-empty variable wins, checked in the order allLocale, collationLocale,
    // language; unset or empty ones are passed over.
    for (const auto* value : {&environment.allLocale, &environment.collationLocale, &environment.language}) {
        if (*value && !(*value)->empty())
            return localeFromVariable(**value);
    }
    return std::nullopt;
}

} // namespace

struct NameCollator::Handle {
    UCollator* collator = nullptr;
    ~Handle() {
        if (collator != nullptr)
            ucol_close(collator);
    }
};

NameCollator::NameCollator(const UserEnvironment& environment) : m_handle(std::make_unique<Handle>()) {
    UErrorCode status = U_ZERO_ERROR;
    const std::optional<std::string> locale = collationLocale(environment);
    // An empty locale name opens ICU's root order.
    UCollator* collator = ucol_open(locale ? locale->c_str() : "", &status);
    if (U_FAILURE(status)) {
        if (collator != nullptr)
            ucol_close(collator);
        return;
    }
    // Numeric collation compares digit runs by value, which puts "Disk 2" before "Disk 10".
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    if (U_FAILURE(status)) {
        ucol_close(collator);
        return;
    }
    // The collator is stored only once both steps have succeeded; an early return leaves it null.
    m_handle->collator = collator;
}

NameCollator::~NameCollator() = default;

bool NameCollator::less(std::string_view a, std::string_view b) const {
    if (m_handle->collator == nullptr)
        return a < b;
    UErrorCode status = U_ZERO_ERROR;
    // Both views are read as UTF-8 with their explicit lengths, so embedded NULs count and no
    // terminator is needed.
    const UCollationResult result =
        ucol_strcollUTF8(m_handle->collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                         static_cast<int32_t>(b.size()), &status);
    if (U_FAILURE(status))
        return a < b;
    // UCOL_EQUAL and UCOL_GREATER both give false.
    return result == UCOL_LESS;
}

} // namespace oculant
