#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace oculant {

// A completion to hand to a service: it calls `step` of `part` with `bound` and then what the
// service answers, while the model lives; once the model is gone the answer is dropped.
template <typename Part, typename Step, typename... Bound>
auto whileAlive(std::weak_ptr<Part> part, Step step, Bound&&... bound) {
    return [part = std::move(part), step, ... bound = std::forward<Bound>(bound)](auto&&... given) {
        if (auto alive = part.lock())
            std::invoke(step, *alive, bound..., std::forward<decltype(given)>(given)...);
    };
}

} // namespace oculant
