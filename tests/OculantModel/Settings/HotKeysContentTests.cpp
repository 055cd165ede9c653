#include "OculantModel/Settings/HotKeysContent.h"
#include "OculantModel/Settings/ShortcutRecorder.h"
#include "OculantServices/Shortcuts/ShortcutBindings.h"
#include "OculantServices/Shortcuts/ShortcutText.h"

#include <gtest/gtest.h>

using namespace oculant;

TEST(HotKeysContent, RowsInActionOrderWithBindingsOrTheRecordTitle) {
    ShortcutMap shortcuts;
    shortcuts[ShortcutAction::stop] = AwakeShortcut{40, AwakeShortcut::controlModifier | AwakeShortcut::optionModifier, "K"};
    shortcuts[ShortcutAction::toggle] = AwakeShortcut{2, AwakeShortcut::controlModifier | AwakeShortcut::shiftModifier |
                                                             AwakeShortcut::commandModifier | AwakeShortcut::optionModifier,
                                                      "D"};
    const auto rows = HotKeysContent::rows(shortcuts);
    ASSERT_EQ(rows.size(), 7u);
    std::vector<std::string> titles;
    for (const auto& row : rows)
        titles.push_back(row.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Start or stop", "Start with default duration",
                                                "Stop all and pause automation", "Keep awake for 15 minutes",
                                                "Keep awake for 1 hour", "Toggle display sleep for active holds",
                                                "Open menu bar menu"}));
    using Row = HotKeysContent::Row;
    EXPECT_EQ(rows[0], (Row{ShortcutAction::toggle, "Start or stop", "Meta+Ctrl+Alt+Shift+D",
                            "Shortcut for Start or stop", "Meta+Ctrl+Alt+Shift+D"}));
    EXPECT_EQ(rows[1], (Row{ShortcutAction::startDefault, "Start with default duration", "Record shortcut\u2026",
                            "Shortcut for Start with default duration", "Not assigned"}));
    EXPECT_EQ(rows[2].buttonTitle, "Ctrl+Alt+K");
}

// The hints name the modifiers a shortcut needs as the shortcuts themselves are shown here,
// so a user can find them on the keys and in the shortcut buttons.
TEST(HotKeysContent, HintsNameTheRequiredModifiersAsShortcutsShowThem) {
    // The key names alone: "Ctrl+D" and "Meta+D" without "+D".
    const auto modifierName = [](std::int64_t modifier) {
        const std::string text = shortcutText(2, modifier, "D");
        return text.substr(0, text.size() - 2);
    };
    const std::string wanted =
        "Include " + modifierName(AwakeShortcut::controlModifier) + " or " + modifierName(AwakeShortcut::commandModifier);
    ASSERT_EQ(wanted, "Include Ctrl or Meta");
    const std::string_view hints[] = {HotKeysContent::note, ShortcutRecorder::hintText, ShortcutRecorder::invalidText,
                                      ShortcutBindings::invalidShortcutText};
    for (const std::string_view hint : hints) {
        SCOPED_TRACE(std::string(hint));
        EXPECT_TRUE(hint.starts_with(wanted));
        EXPECT_EQ(hint.find("Command"), std::string_view::npos);
        EXPECT_EQ(hint.find("Control"), std::string_view::npos);
    }
}
