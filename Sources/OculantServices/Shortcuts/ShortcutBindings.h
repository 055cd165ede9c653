#pragma once

#include "OculantServices/Shortcuts/AwakeShortcut.h"
#include "OculantServices/Shortcuts/ShortcutRegistering.h"

#include <functional>
#include <optional>
#include <string>

namespace oculant {

// Installs a whole set of global shortcuts at once; when one key is refused, the previous set
// is put back. Main thread only.
class ShortcutBindings {
public:
    using ActionHandler = std::function<void(ShortcutAction)>;

    static constexpr std::string_view invalidShortcutText =
        "Include Ctrl or Meta with a key. Record another shortcut.";
    static constexpr std::string_view duplicateShortcutText =
        "That shortcut is already assigned to another Oculant action.";

    explicit ShortcutBindings(ShortcutRegistering& registrar) : m_registrar(registrar) {}

    // Nothing when the set is acceptable (an empty set is). Otherwise the first problem, in the
    // set's order: a shortcut that is not valid, else two actions sharing key code and
    // modifiers (key names are not compared).
    static std::optional<std::string> validationError(const ShortcutMap& shortcuts);

    // Installs `configuration` with `handler` for its keys: nothing on success or when the set is
    // installed already, else the refusal. A refused key puts the previous set back as far as
    // the registrar lets it; the refused set is remembered, and asking for it again returns the
    // same text without touching the registrar until another set is asked for or the bindings
    // are marked not installed. The refusal ends "Your previous shortcuts are unchanged." only
    // when a whole set was in place before and all of it came back; before that (the saved set
    // refused at start-up) it ends "Some previous shortcuts could not be restored."
    std::optional<std::string> update(const ShortcutMap& configuration, ActionHandler handler);

    // After the registrar was emptied from outside: the next update registers again.
    void markNotInstalled();
    // At termination (after the registrar was emptied): no configuration and no handler.
    void clear();

    bool installed() const { return m_installed; }
    const ShortcutMap& configuration() const { return m_configuration; }

private:
    struct Refusal {
        ShortcutMap configuration;
        std::string text;
    };

    // Registers each bound action's shortcut in the order of all actions, with `handler`.
    // Returns the action whose key was refused when `stopAtFailure`, else skips failures; the
    // registered ones are collected in `registered`.
    std::optional<ShortcutAction> registerAll(const ShortcutMap& shortcuts, const ActionHandler& handler,
                                              bool stopAtFailure, ShortcutMap& registered);

    ShortcutRegistering& m_registrar;
    bool m_installed = false;
    // Whether an update put a whole set in place since creation or the last clear().
    bool m_hadSet = false;
    ActionHandler m_handler;
    ShortcutMap m_configuration;
    std::optional<Refusal> m_refusal;
};

} // namespace oculant
