/*
 * Answers quit requests by posting one model preparation to the executor and passing its outcome
 * to the hooks. m_awaitingQuit makes later requests wait on that same preparation. The posted task
 * and the answer callback both check the weak alive token first, so neither touches the object
 * once m_alive has been destroyed with it.
 */
#include "OculantModel/Shell/QuitDecision.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantServices/Updates/AppUpdating.h"

namespace oculant {

QuitDecision::QuitDecision(Executor& executor, Hooks hooks) : m_executor(executor), m_hooks(std::move(hooks)) {}

QuitDecision::Answer QuitDecision::request() {
    // No model yet, or the model is gone: the caller ends the process itself.
    if (m_model.expired())
        return Answer::now;
    // A second request posts nothing; the pending preparation's single reply answers it too.
    if (m_awaitingQuit)
        return Answer::later;
    m_awaitingQuit = true;
    std::weak_ptr<bool> alive = m_alive;
    m_executor.post([this, alive] {
        if (alive.expired())
            return;
        auto model = m_model.lock();
        // The model went away between posting and running, so the flag is cleared and the process
        // may end.
        if (!model) {
            m_awaitingQuit = false;
            return m_hooks.reply(true);
        }
        auto answered = [this, alive](bool mayExit) {
            if (alive.expired())
                return;
            m_awaitingQuit = false;
            // Settings are shown only on a refusal, and only when the hook is set.
            if (!mayExit && m_hooks.showSettings)
                m_hooks.showSettings();
            m_hooks.reply(mayExit);
        };
        if (model->updater().blocksNewWork())
            model->lifecycle().prepareToUpdate(std::move(answered));
        else
            model->lifecycle().prepareToQuit(std::move(answered));
    });
    return Answer::later;
}

} // namespace oculant
