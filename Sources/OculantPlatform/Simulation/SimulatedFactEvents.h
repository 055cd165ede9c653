#pragma once

#include "OculantPlatform/PowerManagement/ChangeNoticeSource.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// Changes to some fact files of the simulated Mac, heard through inotify on the root's facts/
// directory: a file written in place (each write), created, renamed over (how every fact file
// is written), renamed away or removed, and its mode changed. The root itself is watched too,
// so a facts/ directory that appears later, or is removed and laid out again, is watched afresh
// (and counts as a change); a root that is removed or moved is no longer watched.
class SimulatedFactEvents final : public ChangeNoticeSource {
  public:
    SimulatedFactEvents(std::filesystem::path root, const std::vector<std::string_view>& groups);
    ~SimulatedFactEvents() override;
    SimulatedFactEvents(const SimulatedFactEvents&) = delete;
    SimulatedFactEvents& operator=(const SimulatedFactEvents&) = delete;

    int descriptor() const override { return m_inotify; }
    bool drain() override;
    // Whether the root and its facts/ folder are both watched at their paths, so that any
    // change of the watched files leaves a notice.
    bool watching() const { return m_inotify >= 0 && m_rootWatch >= 0 && m_factsWatch >= 0; }

  private:
    bool watchFacts();

    std::filesystem::path m_root;
    std::vector<std::string> m_files;
    int m_inotify = -1;
    int m_rootWatch = -1;
    int m_factsWatch = -1;
};

} // namespace oculant
