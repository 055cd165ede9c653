/*
 * Holds the requested page and two epochs, and tells observers by field whenever one changes.
 */
#include "OculantModel/Settings/SettingsNavigation.h"

#include <limits>
#include <vector>

namespace oculant {

namespace {

// At int's maximum the epoch stays put and no observer is told.
bool raise(int& epoch) {
    if (epoch == std::numeric_limits<int>::max())
        return false;
    ++epoch;
    return true;
}

} // namespace

void SettingsNavigation::setRequested(std::optional<SettingsPage> page) {
    // Setting the same page again notifies nobody.
    if (m_requested == page)
        return;
    m_requested = page;
    notify(Field::requested);
}

void SettingsNavigation::raiseSheetEpoch() {
    if (raise(m_sheetEpoch))
        notify(Field::sheetEpoch);
}

void SettingsNavigation::raisePresentationEpoch() {
    if (raise(m_presentationEpoch))
        notify(Field::presentationEpoch);
}

SettingsNavigation::ObserverID SettingsNavigation::observe(std::function<void(Field)> observer) {
    const ObserverID id = m_nextObserver++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void SettingsNavigation::removeObserver(ObserverID id) { m_observers.erase(id); }

void SettingsNavigation::notify(Field field) {
    // Observers may remove themselves (or others) while told.
    std::vector<ObserverID> ids;
    // Iterates over a snapshot of ids, so an observer removed mid-loop is skipped.
    for (const auto& [id, observer] : m_observers)
        ids.push_back(id);
    for (const ObserverID id : ids)
        if (auto found = m_observers.find(id); found != m_observers.end()) {
            // The copy keeps the function alive even if it erases its own entry while it runs.
            auto observer = found->second;
            observer(field);
        }
}

} // namespace oculant
