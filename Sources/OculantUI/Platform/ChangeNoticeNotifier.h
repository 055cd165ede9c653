#pragma once

#include "OculantPlatform/PowerManagement/ChangeNoticeSource.h"

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace oculant {

// Waits in Qt's event loop on a notice source's descriptor and calls `changed` once for every
// readiness whose notices concern the watched facts. A source without a descriptor is kept
// quietly and never calls. Lives on the main thread.
class ChangeNoticeNotifier final : public QObject {
  public:
    ChangeNoticeNotifier(std::unique_ptr<ChangeNoticeSource> source, std::function<void()> changed);
    ~ChangeNoticeNotifier() override;

    bool active() const { return m_notifier != nullptr; }

  private:
    std::unique_ptr<ChangeNoticeSource> m_source;
    std::function<void()> m_changed;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace oculant
