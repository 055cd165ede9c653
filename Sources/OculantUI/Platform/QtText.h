#pragma once

#include <QString>

#include <string_view>

namespace oculant {

// A text of ours (UTF-8) as a QString.
inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace oculant
