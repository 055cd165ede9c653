#pragma once

#include "OculantServices/ClosedLid/BackgroundWork.h"
#include "OculantServices/DriveAlive/MountedDrive.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

// The Drive Alive page's volume list: the volumes the last discovery found, the error of the last
// one that failed, and whether one runs. Discovery runs on a worker thread; its result comes back
// through `post` on the main thread, where a list that has gone meanwhile drops it. Lives on the
// main thread.
class DriveAliveVolumeList {
public:
    // Blocking; throws DriveAliveError (or another exception) when the volumes cannot be read.
    using Discovery = std::function<std::vector<MountedDrive>()>;
    // Runs the function on the main thread; may be called from any thread.
    using Post = std::function<void(std::function<void()>)>;

    // `changed` runs after every change of the three values below.
    DriveAliveVolumeList(Discovery discovery, Post post, BackgroundWork background, std::function<void()> changed);
    ~DriveAliveVolumeList();
    DriveAliveVolumeList(const DriveAliveVolumeList&) = delete;
    DriveAliveVolumeList& operator=(const DriveAliveVolumeList&) = delete;

    const std::vector<MountedDrive>& mounted() const { return m_mounted; }
    const std::optional<std::string>& issue() const { return m_issue; }
    bool refreshing() const { return m_refreshing; }

    // Starts a discovery unless one runs.
    void refresh();

private:
    void finish(std::vector<MountedDrive> mounted, std::optional<std::string> issue);

    Discovery m_discovery;
    Post m_post;
    BackgroundWork m_background;
    std::function<void()> m_changed;
    // Results hold it weakly: once the list is gone they are dropped.
    std::shared_ptr<DriveAliveVolumeList*> m_self;

    std::vector<MountedDrive> m_mounted;
    std::optional<std::string> m_issue;
    bool m_refreshing = false;
};

} // namespace oculant
