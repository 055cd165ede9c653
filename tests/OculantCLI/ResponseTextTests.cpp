#include "OculantCLI/ResponseText.h"

#include <gtest/gtest.h>

using namespace oculant;

namespace {

const Calendar utc("UTC");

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
    const Hold forever = hold("Deploy  now", std::nullopt);

    auto response = withSnapshot({timed, forever});
    EXPECT_EQ(ResponseText::general(response, utc), timed.id.string() + "  Build  until 2026-03-08 17:00\n" +
                                                         forever.id.string() + "  Deploy  now  indefinitely\n");
    EXPECT_EQ(ResponseText::general(response, Calendar("Europe/Berlin", "de_DE")).substr(36, 31),
              "  Build  until 08.03.26, 18:00\n");

    // An id is printed alone.
    response.id = timed.id;
    EXPECT_EQ(ResponseText::general(response, utc), timed.id.string() + "\n");

    EXPECT_EQ(ResponseText::general(withSnapshot({}), utc), "Sleeping normally.\n");
    EXPECT_EQ(ResponseText::general(withSnapshot({}, true), utc), "Sleeping normally. Automation paused.\n");

    auto armed = withSnapshot({});
    armed.helper = HelperState{};
    EXPECT_EQ(ResponseText::general(armed, utc), "Sleeping normally.\n");
    armed.helper->enabled = true;
    EXPECT_EQ(ResponseText::general(armed, utc), "Sleeping normally.\nClosed-lid armed.\n");

    ControlResponse bare;
    bare.ok = true;
    EXPECT_EQ(ResponseText::general(bare, utc), "");
}

TEST(ResponseText, ByAction) {
    ControlResponse bare;
    bare.ok = true;
    ControlResponse withMessage = bare;
    withMessage.message = "Closed-lid permission removed.";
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
    EXPECT_EQ(ResponseText::accepted(permission, ControlAction::lidPermissionStatus, utc), "Sleeping normally.\n");
}
