/*
 * Builds the desktop entry text for an awkward program path, reads it back as a desktop would, and
 * checks the main group and one action group per app shortcut. parseDesktopEntry turns the text
 * into groups of unescaped keys, and execArguments splits an Exec value into argv. Each action's
 * second argument then goes through ApplicationDelegate::linkArguments and URLInput::parse. The
 * result must equal the ControlRequest that linkRequest builds for that case.
 */
#include "OculantControl/Links/URLInput.h"
#include "OculantModel/Shell/URLHandlerEntry.h"
#include "OculantUI/ApplicationDelegate.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace oculant;

namespace {

using Group = std::map<std::string, std::string>;

// A desktop entry read as the desktop reads it: groups of keys, string values unescaped.
std::map<std::string, Group> parseDesktopEntry(const std::string& text) {
    std::map<std::string, Group> groups;
    // Stays null until the first header, so a key line before any header is reported as a failure
    // instead of being filed somewhere.
    Group* group = nullptr;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            // A line "[Desktop Action keep-awake]" names the group "Desktop Action keep-awake".
            // operator[] creates it, and a repeated header reopens the same map. The pointer stays
            // valid as later groups are inserted, because std::map nodes do not move.
            group = &groups[line.substr(1, line.size() - 2)];
            continue;
        }
        // Splits at the first '=', so a value may itself contain '='.
        const auto equals = line.find('=');
        if (!group || equals == std::string::npos) {
            ADD_FAILURE() << "not a key: " << line;
            continue;
        }
        std::string value;
        const std::string raw = line.substr(equals + 1);
        for (std::size_t index = 0; index < raw.size(); ++index) {
            // A backslash that ends the line has nothing to escape and is kept as it is.
            if (raw[index] != '\\' || index + 1 == raw.size()) {
                value += raw[index];
                continue;
            }
            const char escaped = raw[++index];
            const std::map<char, char> escapes{
                {'s', ' '}, {'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'\\', '\\'}};
            // Escapes outside the table keep the escaped character, so "\;" gives ";", and "a\sb"
            // gives "a b".
            value += escapes.contains(escaped) ? escapes.at(escaped) : escaped;
        }
        // A repeated key is flagged, and the last value wins.
        EXPECT_FALSE(group->contains(line.substr(0, equals))) << "repeated key: " << line;
        (*group)[line.substr(0, equals)] = value;
    }
    return groups;
}

// An Exec= value split into the program's arguments: double-quoted arguments with '"', '`', '$'
// and '\' escaped by a backslash, "%%" for '%', and field codes such as %U dropped.
std::vector<std::string> execArguments(const std::string& exec) {
    std::vector<std::string> arguments;
    std::size_t index = 0;
    while (index < exec.size()) {
        if (exec[index] == ' ') {
            ++index;
            continue;
        }
        std::string argument;
        bool fieldCode = false;
        // Inside quotes a backslash is dropped and the next character kept, and "%%" gives one
        // '%'. For example `"100%% \"$HOME\""` gives `100% "$HOME"`.
        if (exec[index] == '"') {
            for (++index; index < exec.size() && exec[index] != '"'; ++index) {
                if (exec[index] == '\\' && index + 1 < exec.size())
                    ++index;
                else if (exec[index] == '%' && index + 1 < exec.size() && exec[index + 1] == '%')
                    ++index;
                argument += exec[index];
            }
            // The loop reaches the end without a closing quote only when the quote is
            // unterminated.
            EXPECT_LT(index, exec.size()) << "unterminated quote: " << exec;
            ++index;
        } else {
            for (; index < exec.size() && exec[index] != ' '; ++index) {
                // Outside quotes, '%' with a letter such as U marks a field code. The two
                // characters are skipped and the whole argument is left out below.
                if (exec[index] == '%' && index + 1 < exec.size() && exec[index + 1] != '%') {
                    fieldCode = true;
                    ++index;
                    continue;
                }
                argument += exec[index];
            }
        }
        if (!fieldCode)
            arguments.push_back(argument);
    }
    return arguments;
}

// Only label, action and closedLid are set. The other fields keep their defaults, and the parsed
// link must match those too.
ControlRequest linkRequest(ControlAction action, bool closedLid = false) {
    ControlRequest request;
    request.label = "Automation link";
    request.action = action;
    request.closedLid = closedLid;
    return request;
}

} // namespace

TEST(URLHandlerEntry, OffersTheAppShortcutsAsActionsThatOpenTheirLinks) {
    struct Case {
        std::string identifier;
        std::string name;
        std::string phrase;
        std::optional<ControlRequest> request; // absent: the settings window, not a link
    };
    const Case cases[] = {
        {"keep-awake", "Keep awake", "Keep my Mac awake with Oculant", linkRequest(ControlAction::start)},
        {"stop-keeping-awake", "Stop keeping awake", "Stop keeping awake with Oculant",
         linkRequest(ControlAction::stopAll)},
        {"awake-status", "Awake status", "Get my Oculant awake status", std::nullopt},
        {"set-closed-lid", "Set closed-lid", "Set closed-lid with Oculant",
         linkRequest(ControlAction::start, true)},
    };
    // A path the quoting must carry through whole.
    const std::string program = "/opt/My Apps/100% \"$HOME\"/Oculant.app/Contents/MacOS/OculantApp";
    // The space, '%', double quotes and '$' in the path force text() to quote and escape it. The
    // parsed Exec must still give back this exact string.
    const auto entry = parseDesktopEntry(URLHandlerEntry::text(program));

    ASSERT_TRUE(entry.contains("Desktop Entry"));
    const Group& main = entry.at("Desktop Entry");
    EXPECT_EQ(main.at("MimeType"), "x-scheme-handler/oculant;");
    EXPECT_EQ(execArguments(main.at("Exec")), std::vector<std::string>{program});
    // Checked as one string, so the order of the actions must match the order of the cases.
    EXPECT_EQ(main.at("Actions"), "keep-awake;stop-keeping-awake;awake-status;set-closed-lid;");
    // One main group plus one per case, so any extra group fails the test.
    EXPECT_EQ(entry.size(), 1 + std::size(cases));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        const auto found = entry.find("Desktop Action " + c.identifier);
        ASSERT_NE(found, entry.end());
        const Group& action = found->second;
        // Name, Exec and X-Oculant-Phrase only, with no further keys.
        EXPECT_EQ(action.size(), 3u);
        EXPECT_EQ(action.at("Name"), c.name);
        EXPECT_EQ(action.at("X-Oculant-Phrase"), c.phrase);
        const auto arguments = execArguments(action.at("Exec"));
        // The program plus one argument: either a link or the settings argument.
        ASSERT_EQ(arguments.size(), 2u) << action.at("Exec");
        EXPECT_EQ(arguments[0], program);

        // What the application does with those arguments: links go through its link parser.
        QStringList argv;
        for (const auto& argument : arguments)
            argv << QString::fromStdString(argument);
        // Picks out the arguments the application treats as links. The settings action must yield
        // none.
        const auto links = ApplicationDelegate::linkArguments(argv);
        if (!c.request) {
            EXPECT_EQ(arguments[1], ApplicationDelegate::settingsArgument);
            EXPECT_TRUE(links.empty());
            continue;
        }
        ASSERT_EQ(links, std::vector<std::string>{arguments[1]});
        // Parsed against the current time in UTC, the link must come back as exactly the request
        // its case expects.
        EXPECT_EQ(URLInput::parse(links[0], Date::systemNow(), Calendar("UTC")), *c.request) << links[0];
    }
}
