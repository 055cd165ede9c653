#pragma once

#include <QFont>

#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// The four font roles. Each uses its face from the resource bundle when the registered
// families (FontRegistry) include the face's family, else a system font of the same size; the
// first role asked before start-up's registration performs it.
namespace DesignFont {

enum class Weight { regular, medium, semibold };

QFont heading(double size);               // "BarlowCondensed-ExtraBold", else heavy system
QFont sans(double size, Weight weight);   // "Barlow-Regular/-Medium/-SemiBold", else system by weight
QFont wordmark(double size);              // "BarlowCondensed-ExtraBoldItalic", else heavy system, upright
QFont mono(double size);                  // "JetBrainsMono-Medium", else the system's monospaced font

// The same roles for a given list of available families.
QFont heading(double size, const std::vector<std::string>& families);
QFont sans(double size, Weight weight, const std::vector<std::string>& families);
QFont wordmark(double size, const std::vector<std::string>& families);
QFont mono(double size, const std::vector<std::string>& families);

} // namespace DesignFont

} // namespace oculant
