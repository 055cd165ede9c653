#include "OculantModel/Settings/DriveAliveVolumeList.h"

#include "OculantServices/DriveAlive/DriveAliveError.h"

namespace oculant {

DriveAliveVolumeList::DriveAliveVolumeList(Discovery discovery, Post post, BackgroundWork background,
                                           std::function<void()> changed)
    : m_discovery(std::move(discovery)), m_post(std::move(post)), m_background(std::move(background)),
      m_changed(std::move(changed)), m_self(std::make_shared<DriveAliveVolumeList*>(this)) {}

DriveAliveVolumeList::~DriveAliveVolumeList() = default;

void DriveAliveVolumeList::refresh() {
    // Two refreshes never overlap.
    if (m_refreshing)
        return;
    // The page shows that a refresh runs.
    m_refreshing = true;
    m_changed();
    // Discovery away from the main thread; the answer comes back here unless the list went.
    std::weak_ptr<DriveAliveVolumeList*> weak = m_self;
    m_background([discovery = m_discovery, post = m_post, weak](std::stop_token) {
        std::vector<MountedDrive> mounted;
        std::optional<std::string> issue;
        try {
            mounted = discovery();
        } catch (const DriveAliveError& error) {
            issue = error.errorDescription();
        } catch (const std::exception& error) {
            issue = error.what();
        }
        post([weak, mounted = std::move(mounted), issue = std::move(issue)]() mutable {
            // The page went meanwhile: the list is dropped.
            if (const auto self = weak.lock())
                (*self)->finish(std::move(mounted), std::move(issue));
        });
    });
}

void DriveAliveVolumeList::finish(std::vector<MountedDrive> mounted, std::optional<std::string> issue) {
    // A failed discovery leaves an empty list and its error.
    m_mounted = issue ? std::vector<MountedDrive>{} : std::move(mounted);
    m_issue = std::move(issue);
    // The refresh is over.
    m_refreshing = false;
    m_changed();
}

} // namespace oculant
