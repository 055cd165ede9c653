#pragma once

namespace oculant {

// The channel a build is distributed through.
enum class Distribution { direct, mas };

// This build's channel.
inline constexpr Distribution currentDistribution = Distribution::direct;

} // namespace oculant
