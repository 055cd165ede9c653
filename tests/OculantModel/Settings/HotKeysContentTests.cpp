#include "OculantModel/Settings/HotKeysContent.h"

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
