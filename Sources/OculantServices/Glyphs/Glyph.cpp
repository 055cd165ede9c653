/*
 * Maps each built-in glyph to its raw value, label, still frame and ordered frame table, and picks
 * which frame to show at a given moment. frame() drives the status item: it checks awake and
 * motion first, then runs a separate timeline per glyph over the elapsed seconds. previewFrame()
 * instead steps through the whole frame table at 0.75 s per frame for the picker. Every table here
 * is indexed by the glyph's position in the enum, so each must list its entries in the same order
 * as Glyph.
 */
#include "OculantServices/Glyphs/Glyph.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

#include <algorithm>
#include <cmath>

namespace oculant {

namespace {
constexpr detail::RawValueTable<Glyph, 4> glyphNames{{"bug-eyes", "can", "spiral-eyes", "cat-cans"}};
constexpr std::array<std::string_view, 4> glyphLabels{"Bug eyes", "Can", "Spiral eyes", "Cat cans"};
constexpr std::array<std::string_view, 4> stillFrames{"on0", "on", "on0", "on"};
constexpr double previewFrameSeconds = 0.75;
} // namespace

std::string_view rawValue(Glyph glyph) {
    return glyphNames.rawValue(glyph);
}

std::optional<Glyph> glyphFrom(std::string_view raw) {
    return glyphNames.from(raw);
}

std::string_view label(Glyph glyph) {
    return glyphLabels[static_cast<std::size_t>(glyph)];
}

std::string_view stillFrame(Glyph glyph) {
    return stillFrames[static_cast<std::size_t>(glyph)];
}

const std::vector<std::string_view>& frames(Glyph glyph) {
    // Built once, on the first call, and returned by reference, so a caller may keep the vector.
    // Each table starts with "off".
    static const std::array<std::vector<std::string_view>, 4> tables{{
        {"off", "on0", "on1", "look-left", "look-right"},
        {"off", "wake0", "wake1", "wake2", "on", "blink"},
        {"off", "on0", "on1", "on2", "on3"},
        {"off", "on"},
    }};
    return tables[static_cast<std::size_t>(glyph)];
}

double previewPeriod(Glyph glyph) {
    // For example, can has six frames, so its preview loops every 4.5 s.
    return static_cast<double>(frames(glyph).size()) * previewFrameSeconds;
}

std::string_view frame(Glyph glyph, bool awake, double elapsed, Motion motion, bool reduceMotion) {
    if (!awake)
        return "off";
    if (motion == Motion::off || reduceMotion)
        return stillFrame(glyph);
    // `!(elapsed >= 0)` also catches NaN. An infinite elapsed stays infinite: every step below
    // is floating-point, and fmod or the blink test then fall through to the resting frame.
    const double t = elapsed >= 0 ? elapsed : 0;
    switch (glyph) {
    case Glyph::bugEyes: {
        // The lively loop lasts 5 s and the subtle one 10 s. In each loop the eyes look left from
        // 0.25 to 0.75 s and right from 1 to 1.5 s. For example, subtle at t = 11.1 gives x = 1.1,
        // so "look-right".
        const double x = std::fmod(t, motion == Motion::lively ? 5.0 : 10.0);
        if (x >= 0.25 && x < 0.75)
            return "look-left";
        if (x >= 1 && x < 1.5)
            return "look-right";
        return "on0";
    }
    case Glyph::can: {
        // The first 0.45 s play the wake-up at 0.15 s per frame; t = 0.2 gives floor(1.33) = 1, so
        // "wake1". The min keeps a quotient that rounds to 3 inside the array.
        if (t < 0.45) {
            static constexpr std::array<std::string_view, 3> wake{"wake0", "wake1", "wake2"};
            return wake[static_cast<std::size_t>(std::min(std::floor(t / 0.15), 2.0))];
        }
        // t - 8·trunc(t/8) is t modulo 8, so the can blinks for the first quarter second of each 8
        // s period once past 4 s. The first blink is at t = 8; t = 16.1 gives 0.1, so "blink".
        if (t > 4 && (t - 8 * std::trunc(t * 0.125)) < 0.25)
            return "blink";
        return "on";
    }
    case Glyph::spiralEyes: {
        // The lively period is 6 s and the subtle one 12 s. The spin runs for the first 2 s at 8
        // steps a second through four frames: x = 0.4 gives floor(3.2) = 3, so "on3"; x = 0.5
        // gives 4 mod 4 = 0, so "on0".
        const double x = std::fmod(t, motion == Motion::lively ? 6.0 : 12.0);
        if (x < 2) {
            static constexpr std::array<std::string_view, 4> spin{"on0", "on1", "on2", "on3"};
            return spin[static_cast<std::size_t>(std::fmod(std::floor(8 * x), 4.0))];
        }
        return "on0";
    }
    case Glyph::catCans:
        // Cat cans has no timeline; it shows "on", the same as its still frame.
        break;
    }
    return "on";
}

bool animates(Glyph glyph, Motion motion, bool reduceMotion) {
    // Cat cans is excluded because frame() gives it "on" at every moment.
    return glyph != Glyph::catCans && motion != Motion::off && !reduceMotion;
}

std::string_view previewFrame(Glyph glyph, double elapsed, bool reduceMotion) {
    if (reduceMotion || !std::isfinite(elapsed))
        return stillFrame(glyph);
    const double t = elapsed >= 0 ? elapsed : 0;
    const auto& sequence = frames(glyph);
    // The remainder is below the period, but its quotient may round up to the frame count.
    const auto index = static_cast<std::size_t>(std::fmod(t, previewPeriod(glyph)) / previewFrameSeconds);
    return sequence[std::min(index, sequence.size() - 1)];
}

Glyph decodeGlyph(const JSON& value, std::string_view context) {
    return detail::decodeRawValue(value, context, glyphFrom);
}

} // namespace oculant
