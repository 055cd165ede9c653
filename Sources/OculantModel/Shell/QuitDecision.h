#pragma once

#include "OculantPlatform/Foundation/Executor.h"

#include <functional>
#include <memory>

namespace oculant {

class AppModel;

// The application's answer to a request to quit, from the menu, a signal or a package
// preparation: the model prepares first (for an update install while the updater blocks new
// work, else for an ordinary quit), and may refuse. At most one preparation runs; a request
// made meanwhile is answered by that preparation. Main thread only.
class QuitDecision {
  public:
    enum class Answer { now, later };

    struct Hooks {
        // The preparation's answer to every request that got `later`: true lets the process end.
        std::function<void(bool terminate)> reply;
        // After a refusal, so that the user sees why the application stays open.
        std::function<void()> showSettings;
    };

    QuitDecision(Executor& executor, Hooks hooks);

    // Set once the control socket serves: before that a quit ends the process at once.
    void setModel(std::weak_ptr<AppModel> model) { m_model = std::move(model); }
    // `now`: the caller ends the process itself. `later`: `hooks.reply` answers.
    Answer request();
    bool awaitingQuit() const { return m_awaitingQuit; }

  private:
    Executor& m_executor;
    Hooks m_hooks;
    std::weak_ptr<AppModel> m_model;
    bool m_awaitingQuit = false;
    // Callbacks posted by a request hold this weakly.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace oculant
