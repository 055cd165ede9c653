#include "OculantModel/AppModel.h"

#include "OculantCore/Holds/StateStore.h"
#include "OculantCore/Power/AssertionControlling.h"
#include "OculantModel/ClosedLid/ClosedLidControlling.h"
#include "OculantModel/ClosedLid/ClosedLidPermissionManaging.h"
#include "OculantModel/DriveAlive/DriveAliveControlling.h"
#include "OculantModel/Feedback/FeedbackControlling.h"
#include "OculantPlatform/Foundation/Clock.h"

namespace oculant {

UpdateActivity AppModel::updateActivity() const {
    if (!m_hasBegun)
        return UpdateActivity::starting;
    if (m_settingsRecoveryIssue)
        return UpdateActivity::recovering;
    if (m_closedLid->busy() || m_closedLid->hasLease() || m_engine->desiredState().closedLid)
        return UpdateActivity::closedLid;
    if (m_closedLidPermission->busy())
        return UpdateActivity::helperChange;
    return UpdateActivity::idle;
}

void AppModel::shutdown() {
    if (m_stopped)
        return;
    m_stopped = true;
    resetTriggerLidArming();
    stopTriggerMonitor();
    if (m_timer) {
        m_executor.cancel(*m_timer);
        m_timer.reset();
    }
    m_closedLid->invalidate();
    m_feedback->stop();
    m_driveAlive->stop();
    stopDownloads();

    m_engine->quit(m_historyShutdownReason, m_clock.now());
    engineChanged();
    setNow(m_clock.now());
    recordHistory();
    if (!m_savedForUpdate) {
        try {
            m_store->save(m_engine->snapshot());
        } catch (const std::exception& error) {
            setMessage("Couldn't clear saved holds: " + std::string(error.what()));
        }
    }
    m_assertions->releaseAll();
    m_synchronizedHolds.reset();
}

} // namespace oculant
