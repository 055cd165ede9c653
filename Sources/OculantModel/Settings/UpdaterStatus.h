#pragma once

#include <string>

namespace oculant {

class AppUpdating;

// The updater as the settings pages show it: its one status sentence and whether a check may
// start now.
namespace UpdaterStatus {

std::string text(const AppUpdating& updater);
bool canCheck(const AppUpdating& updater);

} // namespace UpdaterStatus

} // namespace oculant
