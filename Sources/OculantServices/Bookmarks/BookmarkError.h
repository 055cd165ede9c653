#pragma once

#include <exception>
#include <string_view>

namespace oculant {

// Why a remembered file or folder cannot be used any more; the user chooses it again.
class BookmarkError : public std::exception {
public:
    enum class Code { missingTarget, accessDenied };

    explicit BookmarkError(Code code) : m_code(code) {}

    Code code() const { return m_code; }
    std::string_view description() const {
        switch (m_code) {
        case Code::missingTarget:
            return "The chosen file or folder is gone. Choose it again.";
        case Code::accessDenied:
            return "Oculant no longer has access to the chosen file or folder. Choose it again.";
        }
        return {};
    }
    const char* what() const noexcept override { return description().data(); }

    friend bool operator==(const BookmarkError& a, const BookmarkError& b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

} // namespace oculant
