/*
 * Checks the text model of the hot-keys settings page. HotKeysContent::rows turns a ShortcutMap
 * into one row per action in a fixed order, and shows a bound shortcut in the same form that
 * shortcutText prints. refusedValueNote builds the warning under the rows from the stored map. Two
 * further tests pin the wording shared by the page note, the ShortcutRecorder hints and the
 * ShortcutBindings refusal text, so each names modifiers as shortcutText prints them and the note
 * speaks of X11 key grabs and Wayland rather than another system's permissions.
 */
#include "OculantModel/Settings/HotKeysContent.h"
#include "OculantModel/Settings/ShortcutRecorder.h"
#include "OculantServices/Shortcuts/ShortcutBindings.h"
#include "OculantServices/Shortcuts/ShortcutText.h"

#include <gtest/gtest.h>

using namespace oculant;

TEST(HotKeysContent, RowsInActionOrderWithBindingsOrTheRecordTitle) {
    ShortcutMap shortcuts;
    // Only two of the seven actions get bindings, so the other rows must show the unassigned
    // texts. The first field is passed through unchanged, and only the modifiers and the key name
    // appear in the expected texts.
    shortcuts[ShortcutAction::stop] = AwakeShortcut{40, AwakeShortcut::controlModifier | AwakeShortcut::optionModifier, "K"};
    // All four modifiers are combined here, and the expected text lists them as
    // Meta+Ctrl+Alt+Shift, an order set by the formatter and not by the order they are OR'd in.
    shortcuts[ShortcutAction::toggle] = AwakeShortcut{2, AwakeShortcut::controlModifier | AwakeShortcut::shiftModifier |
                                                             AwakeShortcut::commandModifier | AwakeShortcut::optionModifier,
                                                      "D"};
    const auto rows = HotKeysContent::rows(shortcuts);
    // There are seven rows whatever the map holds: one per action, with unbound actions included.
    ASSERT_EQ(rows.size(), 7u);
    std::vector<std::string> titles;
    for (const auto& row : rows)
        titles.push_back(row.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Start or stop", "Start with default duration",
                                                "Stop all and pause automation", "Keep awake for 15 minutes",
                                                "Keep awake for 1 hour", "Toggle display sleep for active holds",
                                                "Open menu bar menu"}));
    using Row = HotKeysContent::Row;
    // A row holds the action, the title, the button title, a label made of "Shortcut for" plus the
    // title, and a value text. A bound row repeats the shortcut text in both the button and the
    // value, while an unbound row offers recording on the button and reads "Not assigned" as its
    // value.
    EXPECT_EQ(rows[0], (Row{ShortcutAction::toggle, "Start or stop", "Meta+Ctrl+Alt+Shift+D",
                            "Shortcut for Start or stop", "Meta+Ctrl+Alt+Shift+D"}));
    EXPECT_EQ(rows[1], (Row{ShortcutAction::startDefault, "Start with default duration", "Record shortcut\u2026",
                            "Shortcut for Start with default duration", "Not assigned"}));
    // The stop binding lands in row 2 because rows follow action order, not the order of the map.
    EXPECT_EQ(rows[2].buttonTitle, "Ctrl+Alt+K");
}

// The hints name the modifiers a shortcut needs as the shortcuts themselves are shown here,
// so a user can find them on the keys and in the shortcut buttons.
TEST(HotKeysContent, HintsNameTheRequiredModifiersAsShortcutsShowThem) {
    // The key names alone: "Ctrl+D" and "Meta+D" without "+D".
    const auto modifierName = [](std::int64_t modifier) {
        // The first argument and "D" only complete the call. Dropping the last two characters
        // strips "+D", which leaves just the modifier's display name.
        const std::string text = shortcutText(2, modifier, "D");
        return text.substr(0, text.size() - 2);
    };
    const std::string wanted =
        "Include " + modifierName(AwakeShortcut::controlModifier) + " or " + modifierName(AwakeShortcut::commandModifier);
    // This pins the expected prefix itself, so a change to the modifier names shows up here before
    // the four hints are compared with it.
    ASSERT_EQ(wanted, "Include Ctrl or Meta");
    // These are four texts from three components, and each must open with the same prefix.
    const std::string_view hints[] = {HotKeysContent::note, ShortcutRecorder::hintText, ShortcutRecorder::invalidText,
                                      ShortcutBindings::invalidShortcutText};
    for (const std::string_view hint : hints) {
        SCOPED_TRACE(std::string(hint));
        EXPECT_TRUE(hint.starts_with(wanted));
        // The long names are ruled out anywhere in a hint, not just in its prefix, so no text
        // mixes them with the short names shortcutText uses.
        EXPECT_EQ(hint.find("Command"), std::string_view::npos);
        EXPECT_EQ(hint.find("Control"), std::string_view::npos);
    }
}

// The page's hint says what holds here: global shortcuts are key grabs under X11, which ask for no
// permission, and Wayland has none; no permission of another system is named.
TEST(HotKeysContent, TheHintSaysWhereShortcutsWork) {
    const std::string note = HotKeysContent::note;
    struct Case {
        const char* phrase;
        bool present;
    };
    // The absent phrases are checked as strictly as the present ones, so the note must not
    // describe another platform's permission.
    const Case cases[] = {
        {"Accessibility", false}, {"macOS", false},  {"X11", true},
        {"grabs their keys without any permission", true}, {"Wayland lets no application grab keys", true},
    };
    // On failure the message names the phrase and prints the whole note.
    for (const auto& c : cases)
        EXPECT_EQ(note.find(c.phrase) != std::string::npos, c.present) << c.phrase << " in " << note;
}

// The note under the rows names every stored binding at fault; a valid set has none.
TEST(HotKeysContent, TheInvalidNoteNamesEveryBindingAtFault) {
    // k carries Ctrl and l carries Meta, so both are valid alone. plain has no modifier at all, so
    // it is refused on its own.
    const AwakeShortcut k{40, AwakeShortcut::controlModifier | AwakeShortcut::optionModifier, "K"};
    const AwakeShortcut l{37, AwakeShortcut::commandModifier, "L"};
    const AwakeShortcut plain{3, 0, "F"};
    // Each fixed sentence ends with a space, so the sentences and the detail sentence can be
    // joined directly.
    const std::string invalid = "Include Ctrl or Meta with a key. Record another shortcut. ";
    const std::string shared = "That shortcut is already assigned to another Oculant action. ";
    struct Case {
        const char* name;
        ShortcutMap shortcuts;
        std::optional<std::string> note;
    };
    // An invalid binding is named before any shared key, and each shared key lists its actions in
    // row order. The closing word is "it" for two actions on one key and "them" once three actions
    // or several faults are named. Both an empty map and a valid map give no note.
    const Case cases[] = {
        {"valid", {{ShortcutAction::toggle, k}, {ShortcutAction::stop, l}}, std::nullopt},
        {"none", {}, std::nullopt},
        {"two actions on one key",
         {{ShortcutAction::toggle, k}, {ShortcutAction::stop, k}},
         shared + "The saved Ctrl+Alt+K is assigned to \u201CStart or stop\u201D and \u201CStop all and pause "
                  "automation\u201D, so no global shortcut works until you correct it."},
        {"three actions on one key",
         {{ShortcutAction::toggle, k}, {ShortcutAction::stop, k}, {ShortcutAction::start60, k}},
         shared + "The saved Ctrl+Alt+K is assigned to \u201CStart or stop\u201D, \u201CStop all and pause "
                  "automation\u201D and \u201CKeep awake for 1 hour\u201D, so no global shortcut works until you "
                  "correct them."},
        {"one without Ctrl or Meta, and two keys shared",
         {{ShortcutAction::toggle, k},
          {ShortcutAction::startDefault, plain},
          {ShortcutAction::stop, l},
          {ShortcutAction::start15, k},
          {ShortcutAction::openMenu, l}},
         invalid + shared +
             "The saved shortcut for \u201CStart with default duration\u201D isn't valid, the saved Ctrl+Alt+K "
             "is assigned to \u201CStart or stop\u201D and \u201CKeep awake for 15 minutes\u201D and the saved Meta+L "
             "is assigned to \u201CStop all and pause automation\u201D and \u201COpen menu bar menu\u201D, so no "
             "global shortcut works until you correct them."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // nullopt, not an empty string, marks a map that has nothing to report.
        EXPECT_EQ(HotKeysContent::refusedValueNote(c.shortcuts), c.note);
    }
}
