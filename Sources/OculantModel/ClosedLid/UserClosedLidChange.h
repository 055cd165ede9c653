#pragma once

#include "OculantPlatform/Foundation/UUID.h"

#include <memory>

namespace oculant {

class AppModel;

// The user turned closed lid on or off for one hold (a menu row or a settings switch): the model
// may first ask its battery question; a refusal becomes the model's message, and a request a
// later one superseded stays silent.
void changeClosedLidForUser(const std::weak_ptr<AppModel>& model, UUID id, bool enabled);

} // namespace oculant
