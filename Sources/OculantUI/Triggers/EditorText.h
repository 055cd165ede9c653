#pragma once

#include <QString>

#include <string_view>

class QLabel;
class QWidget;

namespace oculant {

// A text of ours as a QString.
inline QString editorText(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// A wrapping note in the secondary colour, shown as plain text, at `size` in the settings
// pages' units.
QLabel* secondaryNote(std::string_view text, double size, QWidget* parent);

} // namespace oculant
