/*
 * Unit tests for ResponseText, which turns a ControlResponse into the text the tool prints:
 * general renders any response, and accepted renders the answer to one action. Holds are listed
 * one per line as id, label and either an expiry in the calendar's zone and locale or
 * "indefinitely"; with no holds, one summary line says sleep is normal or still off. Helper state,
 * messages and sleep-restore text add lines after the holds, and every string from the application
 * is made inert the same way as in the command tests.
 */
#include "OculantCLI/ResponseText.h"

#include <gtest/gtest.h>

using namespace oculant;

namespace {

// A UTC calendar, so expiries print at their stored clock time.
const Calendar utc("UTC");

// Each hold gets a fresh random id, so expected strings are built from id.string() rather than
// literals.
Hold hold(const char* label, std::optional<Date> expiry) {
    Hold h;
    h.id = UUID::random();
    h.label = label;
    h.expiry = expiry;
    return h;
}

ControlResponse withSnapshot(std::vector<Hold> holds, bool paused = false) {
    ControlResponse response;
    response.ok = true;
    response.snapshot = EngineSnapshot{std::move(holds), paused};
    return response;
}

} // namespace

TEST(ResponseText, GeneralRendering) {
    const Hold timed = hold("Build", Date::fromUnix(1'772'989'200)); // 2026-03-08 17:00 UTC
    // The label's double space is kept as given, even though it looks like the separator the
    // renderer puts between fields.
    const Hold forever = hold("Deploy  now", std::nullopt);

    auto response = withSnapshot({timed, forever});
    EXPECT_EQ(ResponseText::general(response, utc), timed.id.string() + "  Build  until 2026-03-08 17:00\n" +
                                                         forever.id.string() + "  Deploy  now  indefinitely\n");
    // Berlin is one hour ahead of UTC here, so 17:00 prints as 18:00 in the German short form;
    // substr takes the 31 characters of the first line that follow the 36-character id.
    EXPECT_EQ(ResponseText::general(response, Calendar("Europe/Berlin", "de_DE")).substr(36, 31),
              "  Build  until 08.03.26, 18:00\n");

    // An id is printed alone.
    response.id = timed.id;
    // Once a response carries an id, only the id is printed and the snapshot is ignored.
    EXPECT_EQ(ResponseText::general(response, utc), timed.id.string() + "\n");

    EXPECT_EQ(ResponseText::general(withSnapshot({}), utc), "Sleeping normally.\n");
    EXPECT_EQ(ResponseText::general(withSnapshot({}, true), utc), "Sleeping normally. Automation paused.\n");

    auto armed = withSnapshot({});
    // A helper that is present but not enabled adds nothing; only an enabled one adds the
    // "Closed-lid armed." line.
    armed.helper = HelperState{};
    EXPECT_EQ(ResponseText::general(armed, utc), "Sleeping normally.\n");
    armed.helper->enabled = true;
    EXPECT_EQ(ResponseText::general(armed, utc), "Sleeping normally.\nClosed-lid armed.\n");

    ControlResponse bare;
    bare.ok = true;
    // With no snapshot, id or message, nothing is printed.
    EXPECT_EQ(ResponseText::general(bare, utc), "");
}

TEST(ResponseText, TextFromTheApplicationCannotBreakLinesOrReachTheTerminal) {
    const std::string r = "\xEF\xBF\xBD";
    const Hold twoLines = hold("Build\nfake-id  Deploy  indefinitely", std::nullopt);
    // The trailing byte is not valid UTF-8, so it also becomes U+FFFD.
    const Hold escapes = hold("\x1B]0;owned\x07\xE2\x80\xAE" "red\xC2\x9B" "31m\xFF", std::nullopt);
    // The first label imitates a second hold line, but its newline is shown as a picture, so the
    // whole label stays on its hold's line.
    EXPECT_EQ(ResponseText::general(withSnapshot({twoLines, escapes}), utc),
              twoLines.id.string() + "  Build\u240Afake-id  Deploy  indefinitely  indefinitely\n" +
                  escapes.id.string() + "  \u241B]0;owned\u2407" + r + "red" + r + "31m" + r + "  indefinitely\n");

    ControlResponse message;
    message.ok = true;
    message.message = "Done\r\x1B[2K.";
    // Action messages go through the same escaping as labels, whichever action produced them.
    EXPECT_EQ(ResponseText::accepted(message, ControlAction::helperSetup, utc), "Done\u240D\u241B[2K.\n");
    EXPECT_EQ(ResponseText::accepted(message, ControlAction::lidPermissionInstall, utc), "Done\u240D\u241B[2K.\n");
    ControlResponse permission;
    permission.ok = true;
    permission.lidPermission = "ready\n";
    // The lid-permission value from the application is escaped too.
    EXPECT_EQ(ResponseText::accepted(permission, ControlAction::lidPermissionStatus, utc), "ready\u240A\n");
}

TEST(ResponseText, ByAction) {
    ControlResponse bare;
    bare.ok = true;
    ControlResponse withMessage = bare;
    withMessage.message = "Closed-lid permission removed.";
    // Where a message is present it is printed; otherwise each action has its own default. A bare
    // lidPermissionStatus prints nothing, and stopAll prints nothing even when it has a message.
    const std::vector<std::tuple<ControlAction, ControlResponse, std::string>> cases{
        {ControlAction::helperSetup, bare, "Done.\n"},
        {ControlAction::prepareUpdate, bare, "Done.\n"},
        {ControlAction::prepareUninstall, withMessage, "Closed-lid permission removed.\n"},
        {ControlAction::lidPermissionInstall, bare, "Closed-lid permission updated.\n"},
        {ControlAction::lidPermissionRemove, withMessage, "Closed-lid permission removed.\n"},
        {ControlAction::lidPermissionStatus, bare, ""},
        {ControlAction::stopAll, withMessage, ""},
    };
    for (const auto& [action, response, text] : cases)
        EXPECT_EQ(ResponseText::accepted(response, action, utc), text) << rawValue(action);

    auto permission = withSnapshot({});
    permission.lidPermission = "allowedByOtherRule";
    EXPECT_EQ(ResponseText::accepted(permission, ControlAction::lidPermissionStatus, utc), "allowedByOtherRule\n");
    permission.lidPermission.reset();
    // Without lidPermission, the status action falls back to the snapshot's general rendering.
    EXPECT_EQ(ResponseText::accepted(permission, ControlAction::lidPermissionStatus, utc), "Sleeping normally.\n");
}

// `status` says why closed lid stopped for a hold that runs on without it; other actions keep
// their rendering.
TEST(ResponseText, StatusFollowsTheHoldsWithItsMessage) {
    const Hold forever = hold("Build", std::nullopt);
    auto response = withSnapshot({forever});
    response.helper = HelperState{};
    // A two-line message, which must come out as one line after the holds.
    response.message = "Closed-lid stopped because the app disconnected.\nEnable it again to continue.";
    EXPECT_EQ(ResponseText::accepted(response, ControlAction::status, utc),
              forever.id.string() + "  Build  indefinitely\n" +
                  "Closed-lid stopped because the app disconnected.\u240AEnable it again to continue.\n");
    // stopAll lists the holds but drops the message.
    EXPECT_EQ(ResponseText::accepted(response, ControlAction::stopAll, utc),
              forever.id.string() + "  Build  indefinitely\n");
    response.message.reset();
    EXPECT_EQ(ResponseText::accepted(response, ControlAction::status, utc),
              forever.id.string() + "  Build  indefinitely\n");
}

// Sleep still off because Oculant couldn't restore it: without holds the line takes the place of
// "Sleeping normally.", with holds it follows them.
TEST(ResponseText, SleepStillOffIsSaidInsteadOfSleepingNormally) {
    const std::string restore = "Sleep is still off: Oculant couldn't restore normal sleep. Oculant keeps trying.";
    const Hold forever = hold("Build", std::nullopt);
    struct Case {
        const char* name;
        std::vector<Hold> holds;
        bool paused;
        std::string expected;
    };
    // Without holds the restore text replaces "Sleeping normally." and takes " Automation paused."
    // after it; with holds it follows them.
    const std::vector<Case> cases{
        {"no holds", {}, false, restore + "\n"},
        {"no holds, automation paused", {}, true, restore + " Automation paused.\n"},
        {"a hold", {forever}, false, forever.id.string() + "  Build  indefinitely\n" + restore + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto response = withSnapshot(c.holds, c.paused);
        response.sleepRestore = restore;
        EXPECT_EQ(ResponseText::general(response, utc), c.expected);
        // For these responses, general and accepted for status render the same text.
        EXPECT_EQ(ResponseText::accepted(response, ControlAction::status, utc), c.expected);
    }
}
