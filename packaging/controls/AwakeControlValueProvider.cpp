/*
 * Reads the shared store's record and checks that its process is still the host application; each
 * early return leaves the fields not yet filled at their defaults.
 */
#include "controls/AwakeControlValueProvider.h"

namespace oculant {

AwakeControlReading AwakeControlValueProvider::read() const {
    AwakeControlReading reading;
    const auto store = AwakeControlStateStore::shared(m_sources.containerURL);
    if (!store)
        return reading;
    reading.storeDirectory = store->directory();
    const auto record = store->read();
    if (!record)
        return reading;

    // Set before the application check, so paused stays even after the application exits.
    reading.value.paused = record->automationPaused;
    auto application = m_sources.runningApplication(record->appPID);
    if (!application || application->bundleIdentifier != AwakeControlStateStore::hostBundleID)
        return reading;
    reading.application = std::move(application);
    const Date now = m_sources.now();
    reading.value.awake = record->isAwake(now, true);
    // An indefinite hold leaves the expiry empty.
    if (reading.value.awake && !record->hasIndefiniteHold)
        reading.expiry = record->latestExpiry;
    return reading;
}

} // namespace oculant
