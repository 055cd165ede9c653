#pragma once

#include "OculantPlatform/PowerManagement/ChangeNoticeSource.h"

#include <filesystem>
#include <string>

namespace oculant {

// Changes to one file of the state directory, heard through inotify on the directory: the file
// written in place, created, renamed over or away, removed, or its mode changed. A directory
// that is removed or moved is no longer watched (`watching()` turns false), and that counts as a
// change; so do lost notices.
class StateFileEvents final : public ChangeNoticeSource {
  public:
    StateFileEvents(const std::filesystem::path& directory, std::string fileName);
    ~StateFileEvents() override;
    StateFileEvents(const StateFileEvents&) = delete;
    StateFileEvents& operator=(const StateFileEvents&) = delete;

    int descriptor() const override { return m_inotify; }
    bool drain() override;
    // Whether every change of the file leaves a notice.
    bool watching() const { return m_inotify >= 0 && m_watch >= 0; }

  private:
    std::string m_fileName;
    int m_inotify = -1;
    int m_watch = -1;
};

} // namespace oculant
