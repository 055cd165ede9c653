/*
 * Drives the shortcut recorder behind the shortcut sheet through table cases and checks both its
 * state and its texts. Each case is a series of key events and the sheet's capture and clear
 * buttons. Each case builds a fresh recorder from a stored binding and applies its steps in order.
 * Only the answer to the last key step is kept, because button steps return nothing. With no steps
 * the recorder is already recording with the binding as its draft. A valid combination ends
 * recording with a new draft. In every case saving is enabled exactly when recording is off.
 */
#include "OculantModel/Settings/ShortcutRecorder.h"

#include <gtest/gtest.h>

using namespace oculant;

namespace {

using Handling = ShortcutRecorder::Handling;

// Modifier flags as they arrive on a KeyEvent. Drafts are compared using AwakeShortcut's own
// modifier constants instead.
constexpr std::uint32_t controlKey = KeyEvent::controlKey;
constexpr std::uint32_t optionKey = KeyEvent::optionKey;
constexpr std::uint32_t commandKey = KeyEvent::commandKey;
constexpr std::uint32_t shiftKey = KeyEvent::shiftKey;

// Key codes the cases press. The recorded draft keeps the code as given, as controlOptionK shows
// for keyK.
constexpr std::int64_t keyK = 40;
constexpr std::int64_t keyA = 0;

// Builds a key-down event. The characters are given without modifiers and in lower case, while a
// recorded draft carries the upper-case key name, so "k" becomes "K".
KeyEvent keyDown(std::int64_t keyCode, std::uint32_t modifiers = 0, std::string characters = "", bool repeat = false) {
    KeyEvent event;
    event.keyCode = keyCode;
    event.modifierFlags = modifiers;
    event.charactersIgnoringModifiers = std::move(characters);
    event.isRepeat = repeat;
    return event;
}

// Turns a prepared key-down into the matching key-up by clearing only isKeyDown, so code,
// modifiers and characters stay the same.
KeyEvent release(KeyEvent event) {
    event.isKeyDown = false;
    return event;
}

// bound is the stored binding most cases start from. controlOptionK is the draft that a
// Control-Option-K press should produce.
const AwakeShortcut bound{2, AwakeShortcut::controlModifier | AwakeShortcut::optionModifier | AwakeShortcut::commandModifier, "D"};
const AwakeShortcut controlOptionK{keyK, AwakeShortcut::controlModifier | AwakeShortcut::optionModifier, "K"};

// A step of a case: a key event, or one of the sheet's buttons.
struct Step {
    // Key steps go to handle. Capture and clear steps call the buttons of the same names and
    // ignore the event.
    enum class Kind { key, capture, clear } kind = Kind::key;
    KeyEvent event;
};
Step keyStep(KeyEvent event) { return {Step::Kind::key, std::move(event)}; }
const Step captureButton{Step::Kind::capture, {}};
const Step clearButton{Step::Kind::clear, {}};

} // namespace

TEST(ShortcutRecorder, StateMachine) {
    const std::optional<std::string> none;
    const std::optional<std::string> invalid = std::string(ShortcutRecorder::invalidText);
    struct Case {
        const char* name;
        // The binding the recorder is built with. A nullopt binding is an unassigned action, whose
        // draft stays nullopt until a valid combination is recorded.
        std::optional<AwakeShortcut> binding;
        std::vector<Step> steps;
        Handling last; // what the last key step answered
        bool recording;
        std::optional<AwakeShortcut> draft;
        std::optional<std::string> error;
    };
    // In these cases the first Handling flag is false for Return, Tab, unmodified or Shift-Space,
    // key releases and any key once recording has ended; it is true for the rest. The second flag
    // is true only for Escape, with or without modifiers or repeat, and Escape leaves recording
    // on. A letter with no modifier, with Shift only or with Option only sets the invalid text and
    // keeps recording. A repeated key is never recorded, and it neither adds nor clears an error.
    const Case cases[] = {
        {"opens recording on the binding", bound, {}, {}, true, bound, none},
        {"valid combination", bound, {keyStep(keyDown(keyK, controlKey | optionKey, "k"))}, {true, false}, false, controlOptionK, none},
        {"command letter", std::nullopt, {keyStep(keyDown(keyA, commandKey, "a"))}, {true, false}, false,
         AwakeShortcut{keyA, AwakeShortcut::commandModifier, "A"}, none},
        {"plain letter", bound, {keyStep(keyDown(keyA, 0, "a"))}, {true, false}, true, bound, invalid},
        {"shift letter", bound, {keyStep(keyDown(keyA, shiftKey, "a"))}, {true, false}, true, bound, invalid},
        {"option letter", bound, {keyStep(keyDown(keyA, optionKey, "a"))}, {true, false}, true, bound, invalid},
        {"auto-repeat swallowed silently", bound, {keyStep(keyDown(keyA, 0, "a", true))}, {true, false}, true, bound, none},
        {"repeat keeps the error, no new one", bound,
         {keyStep(keyDown(keyA, 0, "a")), keyStep(keyDown(keyA, 0, "a", true))}, {true, false}, true, bound, invalid},
        {"repeat of a valid combination", bound, {keyStep(keyDown(keyK, controlKey, "k", true))}, {true, false}, true, bound, none},
        {"Return ends recording", bound, {keyStep(keyDown(ShortcutRecorder::returnKeyCode, 0, "\r"))}, {false, false}, false,
         bound, none},
        {"Tab ends recording and clears the error", bound,
         {keyStep(keyDown(keyA, 0, "a")), keyStep(keyDown(ShortcutRecorder::tabKeyCode, 0, "\t"))}, {false, false}, false, bound, none},
        {"Space with shift ends recording", std::nullopt, {keyStep(keyDown(ShortcutRecorder::spaceKeyCode, shiftKey, " "))},
         {false, false}, false, std::nullopt, none},
        {"Control-Space is recorded", std::nullopt, {keyStep(keyDown(ShortcutRecorder::spaceKeyCode, controlKey, " "))},
         {true, false}, false, AwakeShortcut{ShortcutRecorder::spaceKeyCode, AwakeShortcut::controlModifier, "Space"},
         none},
        {"Escape dismisses", bound, {keyStep(keyDown(ShortcutRecorder::escapeKeyCode))}, {true, true}, true, bound, none},
        {"Escape with Control and Command dismisses", bound,
         {keyStep(keyDown(ShortcutRecorder::escapeKeyCode, controlKey | commandKey))}, {true, true}, true, bound, none},
        {"repeated Escape dismisses", bound, {keyStep(keyDown(ShortcutRecorder::escapeKeyCode, 0, "", true))}, {true, true},
         true, bound, none},
        {"releases pass", bound, {keyStep(release(keyDown(keyK, controlKey, "k")))}, {false, false}, true, bound, none},
        {"Ready lets every key pass", bound,
         {keyStep(keyDown(keyK, controlKey | optionKey, "k")), keyStep(keyDown(ShortcutRecorder::escapeKeyCode))}, {false, false}, false,
         controlOptionK, none},
        {"capture records again, keeping the draft", bound,
         {keyStep(keyDown(keyK, controlKey | optionKey, "k")), captureButton}, {true, false}, true, controlOptionK, none},
        {"capture clears the error", bound, {keyStep(keyDown(keyA, 0, "a")), captureButton}, {true, false}, true, bound, none},
        {"clear while recording", bound, {clearButton}, {}, false, std::nullopt, none},
        {"clear drops the error", bound, {keyStep(keyDown(keyA, 0, "a")), clearButton}, {true, false}, false, std::nullopt, none},
    };
    for (const Case& c : cases) {
        // A fresh recorder per case keeps state from leaking between rows. last stays
        // default-constructed when a case has no key step, which the {} expectations match.
        ShortcutRecorder recorder(c.binding);
        Handling last;
        for (const Step& step : c.steps) {
            if (step.kind == Step::Kind::key)
                last = recorder.handle(step.event);
            else if (step.kind == Step::Kind::capture)
                recorder.capture();
            else
                recorder.clear();
        }
        EXPECT_EQ(last, c.last) << c.name;
        EXPECT_EQ(recorder.recording(), c.recording) << c.name;
        // Checked for every case: saveEnabled is the negation of recording.
        EXPECT_EQ(recorder.saveEnabled(), !c.recording) << c.name;
        EXPECT_EQ(recorder.draft(), c.draft) << c.name;
        EXPECT_EQ(recorder.error(), c.error) << c.name;
    }
}

TEST(ShortcutRecorder, Texts) {
    ShortcutRecorder recorder(bound);
    // While recording, the title invites a key press and the hint is the fixed hint text.
    EXPECT_EQ(recorder.captureTitle(), "Press a key combination\u2026");
    EXPECT_EQ(recorder.hint(), ShortcutRecorder::hintText);
    // Return ends recording without changing the draft, so the title becomes the bound shortcut's
    // display text.
    recorder.handle(keyDown(ShortcutRecorder::returnKeyCode));
    EXPECT_EQ(recorder.captureTitle(), "Meta+Ctrl+Alt+D");
    // saveFailed keeps recording off and shows the given text where the hint was.
    recorder.saveFailed("That shortcut is already assigned to another Oculant action.");
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(recorder.hint(), "That shortcut is already assigned to another Oculant action.");
    // After clear there is no draft, and the title says the action is not assigned.
    recorder.clear();
    EXPECT_EQ(recorder.captureTitle(), "Not assigned");
}
