#pragma once

namespace oculant {

// The two slots an imported menu-bar icon can fill: shown while awake, or while idle.
enum class CustomGlyphVariant { active, idle };

} // namespace oculant
