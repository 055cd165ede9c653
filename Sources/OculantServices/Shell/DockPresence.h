#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

enum class ActivationPolicy { accessory, regular };

// Whether the application shows an icon in the Dock (settings: "dockMode").
enum class DockIconMode { never, whileWindowOpen, always };

// One window of the application, as the Dock presence sees it.
struct DockWindowFacts {
    bool isVisible = false;
    bool isMiniaturized = false;
    bool isPanel = false;
    bool canBecomeMain = false;
    bool isClosing = false;
    friend bool operator==(const DockWindowFacts&, const DockWindowFacts&) = default;
};

namespace DockIconModes {
std::string_view rawValue(DockIconMode mode);
// "never" and "always" are theirs; any other text, unknown ones included, is `whileWindowOpen`.
DockIconMode fromSetting(std::string_view text);
ActivationPolicy policy(DockIconMode mode, const std::vector<DockWindowFacts>& windows);
} // namespace DockIconModes

template <typename ID> struct DockSurvivor {
    ID id;
    bool canTakeKey = false;
    friend bool operator==(const DockSurvivor&, const DockSurvivor&) = default;
};

// What to bring back after the Dock icon goes while windows stay open.
template <typename ID> struct DockRestorePlan {
    std::vector<ID> front;
    bool activate = false;
    std::optional<ID> key;
    friend bool operator==(const DockRestorePlan&, const DockRestorePlan&) = default;

    static DockRestorePlan make(const std::vector<DockSurvivor<ID>>& visible, bool wasActive,
                                const std::optional<ID>& key) {
        DockRestorePlan plan;
        bool anyKeyCandidate = false;
        bool keyIsCandidate = false;
        for (const auto& survivor : visible) {
            plan.front.push_back(survivor.id);
            if (survivor.canTakeKey) {
                anyKeyCandidate = true;
                keyIsCandidate = keyIsCandidate || (key && survivor.id == *key);
            }
        }
        plan.activate = wasActive && anyKeyCandidate;
        if (wasActive && keyIsCandidate)
            plan.key = key;
        return plan;
    }
};

// Keeps the application's activation policy in line with the Dock mode as windows open, close
// and come back. Main thread only. The window type `Window` is whatever the shell identifies its
// windows by; the presence only passes the closing one back to its sources.
template <typename Window> class DockPresence {
  public:
    using ModeSource = std::function<DockIconMode()>;
    using WindowFactsSource = std::function<std::vector<DockWindowFacts>(const Window* closing)>;
    using Applier = std::function<void(ActivationPolicy, const Window* closing)>;

    DockPresence(ModeSource mode, WindowFactsSource windows, ActivationPolicy initial, Applier apply)
        : m_mode(std::move(mode)), m_windows(std::move(windows)), m_apply(std::move(apply)), m_policy(initial) {}

    // Re-evaluates; applies a policy only when it differs from the last one applied.
    void update(const Window* closing = nullptr) {
        const ActivationPolicy policy = DockIconModes::policy(m_mode(), m_windows(closing));
        if (policy == m_policy)
            return;
        m_policy = policy;
        m_apply(policy, closing);
    }

    ActivationPolicy policy() const { return m_policy; }

  private:
    ModeSource m_mode;
    WindowFactsSource m_windows;
    Applier m_apply;
    ActivationPolicy m_policy;
};

} // namespace oculant
