/*
 * Turns an accepted control response into the lines the tool prints. `accepted` chooses by action
 * between a message (or a fixed text) and `general`. `general` writes either a new hold's id or
 * the snapshot's holds, then the closed-lid and sleep-restore lines. Application text goes through
 * inertText before it joins a line. The optional cache only changes how expiries are formatted.
 */
#include "OculantCLI/ResponseText.h"

#include "OculantPlatform/Foundation/InertText.h"
#include "OculantCore/Time/DateTimeText.h"

namespace oculant::ResponseText {

namespace {

std::string line(std::string_view text) {
    return std::string(text) + "\n";
}

} // namespace

std::string general(const ControlResponse& response, const Calendar& calendar, const DateFormatCache* cache) {
    // A response with an id prints only that id, even when it also carries a snapshot.
    if (response.id)
        return line(response.id->string());
    if (!response.snapshot)
        return {};
    std::string text;
    const auto& snapshot = *response.snapshot;
    // This returns before the closed-lid check below, so "Closed-lid armed." is not printed in
    // this case.
    if (snapshot.holds.empty() && response.sleepRestore) {
        // Not "Sleeping normally.": sleep is still off, and the line says why.
        text += line(inertText(*response.sleepRestore) + (snapshot.automationPaused ? " Automation paused." : ""));
        return text;
    }
    if (snapshot.holds.empty()) {
        text += line(snapshot.automationPaused ? "Sleeping normally. Automation paused." : "Sleeping normally.");
    } else {
        text.reserve(snapshot.holds.size() * 96); // a line of a hold, with room for a longer label
        for (const auto& hold : snapshot.holds) {
            // Each hold is one line: id, two spaces, label, two spaces, then "indefinitely" or
            // "until" and the short date and time.
            text += hold.id.string() + "  " + inertText(hold.label) + "  ";
            if (!hold.expiry)
                text += "indefinitely";
            else if (cache)
                text += "until " + shortDateTime(*hold.expiry, calendar, *cache);
            else
                text += "until " + shortDateTime(*hold.expiry, calendar);
            text += "\n";
        }
    }
    if (response.helper && response.helper->enabled)
        text += line("Closed-lid armed.");
    if (response.sleepRestore)
        text += line(inertText(*response.sleepRestore));
    return text;
}

std::string accepted(const ControlResponse& response, ControlAction action, const Calendar& calendar,
                     const DateFormatCache* cache) {
    // `status` also says what the application notes about it: why closed lid stopped for a hold
    // that runs on without it, or what keeps it in settings recovery.
    if (action == ControlAction::status && response.message && !response.id)
        return general(response, calendar, cache) + line(inertText(*response.message));
    // Hold actions never print the message, even when the response has one.
    if (isHoldAction(action))
        return general(response, calendar, cache);
    switch (action) {
    case ControlAction::helperStatus:
    case ControlAction::helperSetup:
    case ControlAction::helperRemove:
    case ControlAction::prepareUpdate:
    case ControlAction::prepareUninstall:
        // The message when present, otherwise "Done.".
        return line(inertText(response.message.value_or("Done.")));
    case ControlAction::lidPermissionInstall:
    case ControlAction::lidPermissionRemove:
        return line(inertText(response.message.value_or("Closed-lid permission updated.")));
    case ControlAction::lidPermissionStatus:
        if (response.lidPermission)
            return line(inertText(*response.lidPermission));
        // Without a permission word, falls back to the general text rather than printing nothing.
        return general(response, calendar, cache);
    default: break;
    }
    return general(response, calendar, cache);
}

} // namespace oculant::ResponseText
