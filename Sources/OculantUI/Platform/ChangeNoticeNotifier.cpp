/*
 * Makes a Qt socket notifier wait on the source's descriptor and calls `changed` only when the
 * source's drain() returns true. The notifier is released before the source in the destructor.
 */
#include "OculantUI/Platform/ChangeNoticeNotifier.h"

#include <QSocketNotifier>

namespace oculant {

ChangeNoticeNotifier::ChangeNoticeNotifier(std::unique_ptr<ChangeNoticeSource> source,
                                           std::function<void()> changed)
    : m_source(std::move(source)), m_changed(std::move(changed)) {
    // With no source or a negative descriptor, no notifier is made and active() stays false.
    if (!m_source || m_source->descriptor() < 0)
        return;
    // Priority readiness is waited on as a socket exception, anything else as readability.
    const auto type = m_source->readiness() == ChangeNoticeSource::Readiness::priority
                          ? QSocketNotifier::Exception
                          : QSocketNotifier::Read;
    m_notifier = std::make_unique<QSocketNotifier>(m_source->descriptor(), type);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        if (m_source->drain() && m_changed)
            m_changed();
    });
}

ChangeNoticeNotifier::~ChangeNoticeNotifier() {
    // The notifier lets go of the descriptor before the source closes it.
    m_notifier.reset();
    m_source.reset();
}

} // namespace oculant
