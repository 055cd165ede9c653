#include "OculantUI/ModelSignals.h"

namespace oculant {

ModelSignals::ModelSignals(const std::shared_ptr<AppModel>& model, QObject* parent)
    : QObject(parent), m_model(model) {
    m_observer = model->observe([this](ModelField field) { receive(field); });
}

ModelSignals::~ModelSignals() {
    if (auto model = m_model.lock())
        model->removeObserver(m_observer);
}

void ModelSignals::receive(ModelField field) {
    emit fieldChanged(field);
    if (m_changePending)
        return;
    m_changePending = true;
    // Posted with this object as context: dropped if the adapter is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_changePending = false;
            emit changed();
        },
        Qt::QueuedConnection);
}

} // namespace oculant
