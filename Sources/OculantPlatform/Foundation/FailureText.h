#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace oculant {

// The user-facing text of a caught failure: what() of a std::exception, else `fallback`.
inline std::string failureText(const std::exception_ptr& failure, std::string_view fallback) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return std::string(fallback);
    }
}

} // namespace oculant
