#pragma once

#include "OculantModel/Settings/SettingsPage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace oculant {

// The settings window's shared requests: a page someone asked to show, and the epochs that
// reset page state. Shared by the window, the application shell and the content; main thread
// only. Each setter tells the observers only when the value changed.
class SettingsNavigation {
public:
    enum class Field { requested, sheetEpoch, presentationEpoch };

    const std::optional<SettingsPage>& requested() const { return m_requested; }
    int sheetEpoch() const { return m_sheetEpoch; }
    int presentationEpoch() const { return m_presentationEpoch; }

    // Asks the window to show `page`; the content applies the request and clears it.
    void show(SettingsPage page) { setRequested(page); }
    void setRequested(std::optional<SettingsPage> page);
    // The epochs only grow; they stop at the largest int.
    void raiseSheetEpoch();
    void raisePresentationEpoch();

    using ObserverID = std::uint64_t;
    ObserverID observe(std::function<void(Field)> observer);
    void removeObserver(ObserverID id);

private:
    void notify(Field field);

    std::optional<SettingsPage> m_requested;
    int m_sheetEpoch = 0;
    int m_presentationEpoch = 0;
    std::map<ObserverID, std::function<void(Field)>> m_observers;
    ObserverID m_nextObserver = 1;
};

} // namespace oculant
