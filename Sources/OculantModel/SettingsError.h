#pragma once

#include <stdexcept>
#include <string>

namespace oculant {

// A refusal of the settings writer or of the recovery reset, as one user-facing sentence.
class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;

    // A write while an unreadable settings file waits to be recovered.
    static SettingsError recoveryPending() {
        return SettingsError("Recover unreadable settings in Settings before making changes.");
    }
    // A recovery reset while the settings were read fine.
    static SettingsError notInRecovery() { return SettingsError("Settings don't need recovery."); }
};

} // namespace oculant
