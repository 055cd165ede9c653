#pragma once

#include "OculantModel/AppModel.h"

#include <QObject>
#include <memory>

namespace oculant {

// The one Qt adapter over the model: it observes the model's change notices and emits them as
// signals, so views connect to it and never observe the model themselves. Main thread only.
// It holds the model weakly and stops observing when it is destroyed; the model may go first.
class ModelSignals final : public QObject {
    Q_OBJECT

public:
    explicit ModelSignals(const std::shared_ptr<AppModel>& model, QObject* parent = nullptr);
    ~ModelSignals() override;

    ModelSignals(const ModelSignals&) = delete;
    ModelSignals& operator=(const ModelSignals&) = delete;

signals:
    // Every notice, as the model gives it, while the model is still in the middle of its work.
    void fieldChanged(oculant::ModelField field);
    // Once on the next turn of the event loop after any number of notices, for views that
    // redraw as a whole.
    void changed();

private:
    void receive(ModelField field);

    std::weak_ptr<AppModel> m_model;
    AppModel::ObserverID m_observer = 0;
    bool m_changePending = false;
};

} // namespace oculant
