#pragma once

#include "OculantModel/Features/HoldsFeature.h"
#include "OculantPlatform/Foundation/Date.h"

#include <functional>
#include <memory>
#include <optional>

namespace oculant {

class AppModel;

// A view's watch of the model's clock while it shows texts that follow it (see
// HoldsFeature::watchClock): started when they come on screen, stopped when they go or the view
// does. Main thread only; the model may go first.
class ClockWatch {
  public:
    // The first moment after `after` at which the view's texts, read from the model as it is,
    // read otherwise than at `after` (see HoldsFeature::watchClock).
    using NextChange = std::function<std::optional<Date>(const AppModel&, Date after)>;

    ClockWatch() = default;
    ~ClockWatch();

    ClockWatch(const ClockWatch&) = delete;
    ClockWatch& operator=(const ClockWatch&) = delete;

    // Starts watching `model`, unless this watch already does.
    void start(const std::shared_ptr<AppModel>& model, NextChange nextChange);
    void stop();
    bool watching() const { return m_id.has_value(); }

  private:
    std::weak_ptr<AppModel> m_model;
    std::optional<HoldsFeature::ClockWatchID> m_id;
};

} // namespace oculant
