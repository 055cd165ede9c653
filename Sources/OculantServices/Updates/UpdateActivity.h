#pragma once

namespace oculant {

// What the model is doing, as far as an update cares; only `idle` lets an update install.
enum class UpdateActivity { starting, idle, closedLid, helperChange, recovering };

} // namespace oculant
