/*
 * Builds the menu-bar menu as a MenuSpec from the model's current state: a status header, the
 * start/stop toggle, submenus for starting, stopping and extending holds, display and closed-lid
 * switches for one focus hold, and app rows. Each action reaches the model through a weak pointer,
 * so a menu that outlives the model does nothing when clicked. refreshStatus retitles only the
 * header and toggle of a menu make built. The free functions below turn text typed into prompts
 * into holds, reporting any failure through setMessage instead of throwing.
 */
#include "OculantModel/Menu/AwakeMenu.h"
#include "OculantPlatform/Foundation/FileErrorText.h"

#include "OculantCore/Time/Calendar.h"
#include "OculantCore/Time/DurationText.h"
#include "OculantCore/Time/TimeInput.h"
#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionManaging.h"
#include "OculantModel/ClosedLid/UserClosedLidChange.h"
#include "OculantServices/Downloads/DownloadTarget.h"
#include "OculantModel/Menu/UrlOpening.h"
#include "OculantPlatform/Foundation/Clock.h"

#include <algorithm>
#include <cctype>

namespace oculant::AwakeMenu {

namespace {

// The Awake reasons submenu has one row per hold.
constexpr std::size_t shownHolds = shownRows;

// refreshStatus finds this row by its "d" key and calls this again, so the title always tracks
// whether any hold exists.
std::string toggleTitle(const AppModel& model) { return model.engine().holds().empty() ? "Keep Awake" : "Stop"; }

// A row's action: runs `body` on the model while it still exists.
std::function<void()> onModel(const std::shared_ptr<AppModel>& model, std::function<void(AppModel&)> body) {
    // A weak capture stops a kept menu from holding the model alive, and turns a click after the
    // model is gone into a no-op.
    return [weak = std::weak_ptr<AppModel>(model), body = std::move(body)] {
        if (auto live = weak.lock())
            body(*live);
    };
}

// An empty action leaves the row out entirely, so an unset callback in AwakeMenuActions hides its
// row.
void addIfSet(std::vector<MenuItemSpec>& items, const std::string& title, const std::function<void()>& action,
              std::string key = {}) {
    if (action)
        items.push_back(MenuItemSpec::command(title, action, std::move(key)));
}

std::vector<MenuItemSpec> startItems(const std::shared_ptr<AppModel>& model, const AwakeMenuActions& actions) {
    std::vector<MenuItemSpec> items;
    for (const int minutes : model->settings().presets)
        items.push_back(MenuItemSpec::command(presetTitle(minutes), onModel(model, [minutes](AppModel& m) {
                                                  m.holds().start(minutes * 60.0, false);
                                              })));
    items.push_back(MenuItemSpec::separator());
    if (actions.promptDuration) {
        // The prompt receives false for a duration and true for a clock time; both rows appear
        // only when promptDuration is set.
        items.push_back(MenuItemSpec::command("For a duration…", [prompt = actions.promptDuration] { prompt(false); }));
        items.push_back(MenuItemSpec::command("Until a time…", [prompt = actions.promptDuration] { prompt(true); }));
    }
    items.push_back(MenuItemSpec::command(
        "Indefinitely", onModel(model, [](AppModel& m) { m.holds().start(std::nullopt, false); })));
    if (actions.chooseDownload) {
        items.push_back(MenuItemSpec::separator());
        // false asks for a file and true for a folder.
        items.push_back(MenuItemSpec::command("While a file downloads…", [choose = actions.chooseDownload] { choose(false); }));
        items.push_back(
            MenuItemSpec::command("While a folder downloads…", [choose = actions.chooseDownload] { choose(true); }));
    }
    return items;
}

// "N more in Settings…" for the `left` holds a submenu leaves out, opening the Overview that
// lists them all; nothing when none is left out.
void addMoreRow(std::vector<MenuItemSpec>& items, std::size_t left, const AwakeMenuActions& actions) {
    // Falls back to Settings when there is no Overview action; with neither set, the row is
    // omitted.
    const auto& open = actions.openOverview ? actions.openOverview : actions.openSettings;
    if (left > 0 && open)
        items.push_back(MenuItemSpec::command(std::to_string(left) + " more in Settings…", open));
}

std::vector<MenuItemSpec> holdItems(const std::shared_ptr<AppModel>& model, const AwakeMenuActions& actions) {
    const auto& holds = model->engine().holds();
    std::vector<MenuItemSpec> items;
    // Only the first shownHolds holds, in engine order, get a row.
    for (std::size_t i = 0; i < holds.size() && i < shownHolds; ++i) {
        const Hold& hold = holds[i];
        const std::string time = hold.expiry
                                     ? StatusPresentation::remaining(*hold.expiry, model->now()) + " left"
                                     : std::string("Indefinite");
        const std::string prefix = "Stop ";
        items.push_back(
            MenuItemSpec::command(prefix + hold.label + " (" + time + ")",
                                  onModel(model, [id = hold.id](AppModel& m) { m.holds().stop(id); }))
                .withName(prefix.size(), hold.label.size()));
    }
    // min keeps the unsigned subtraction from wrapping when there are fewer holds than rows.
    addMoreRow(items, holds.size() - std::min(holds.size(), shownHolds), actions);
    return items;
}

// The Extend submenu has two rows per timed hold: it names the first three.
constexpr std::size_t shownTimedHolds = shownRows / 2;

std::vector<MenuItemSpec> extendItems(const std::shared_ptr<AppModel>& model, const AwakeMenuActions& actions) {
    const auto& holds = model->engine().holds();
    // Counted up front so the prefix choice and the "more" count can use the total number of timed
    // holds.
    const auto timed = static_cast<std::size_t>(
        std::count_if(holds.begin(), holds.end(), [](const Hold& hold) { return hold.expiry.has_value(); }));
    std::vector<MenuItemSpec> items;
    std::size_t shown = 0;
    for (const Hold& hold : holds) {
        if (!hold.expiry)
            continue;
        // The post-increment compares before counting, so exactly shownTimedHolds holds are
        // listed; the loop breaks on the next timed hold.
        if (shown++ == shownTimedHolds)
            break;
        // With a single timed hold the rows read just "+15 minutes" and "+1 hour", and the name
        // span has length 0.
        const std::string prefix = timed > 1 ? hold.label + ": " : std::string();
        for (const auto& [text, seconds] : {std::pair{"+15 minutes", 900.0}, std::pair{"+1 hour", 3600.0}})
            items.push_back(MenuItemSpec::command(
                                prefix + text,
                                onModel(model, [id = hold.id, seconds](AppModel& m) { m.holds().extend(id, seconds); }))
                                .withName(0, prefix.empty() ? 0 : hold.label.size()));
    }
    // With three timed holds listed, five timed holds give "2 more in Settings…"; with none timed,
    // the list stays empty and make omits the submenu.
    addMoreRow(items, timed - std::min(timed, shownTimedHolds), actions);
    return items;
}

// The controller holds a lease and the service last reported closed lid on.
bool closedLidArmed(const AppModel& model) {
    return model.closedLid().controller().active();
}

// Closed lid is on, or the service last read system sleep as still turned off.
bool sleepStillOff(const AppModel& model) {
    const auto& state = model.closedLid().controller().state();
    // Either condition is enough for make to offer "Sleep now"; before any state exists, only the
    // armed check counts.
    return closedLidArmed(model) || (state && state->readback.effectiveDisabled == true);
}

MenuItemSpec closedLidItem(const std::shared_ptr<AppModel>& model, const Hold& focus) {
    std::weak_ptr<AppModel> weak = model;
    const std::string prefix = "Work with lid closed for ";
    auto item = MenuItemSpec::command(prefix + focus.label,
                                      [weak, id = focus.id, enable = !focus.wantsClosedLid()] {
                                          changeClosedLidForUser(weak, id, enable);
                                      })
                    .withName(prefix.size(), focus.label.size());
    item.checked = focus.wantsClosedLid();
    // Greyed out while either the controller or the permission service reports busy.
    item.enabled = !model->closedLid().controller().busy() && !model->closedLid().permission().busy();
    return item;
}

} // namespace

// Examples: 45 → "45 minutes", 90 → "90 minutes", 60 → "1 hour", 120 → "2 hours"; zero or negative
// values stay in minutes.
std::string presetTitle(int minutes) {
    if (minutes < 60 || minutes % 60 != 0)
        return std::to_string(minutes) + " minutes";
    const int hours = minutes / 60;
    return std::to_string(hours) + (minutes == 60 ? " hour" : " hours");
}

const Hold* focusHold(const WakeEngine& engine) {
    const auto& holds = engine.holds();
    // Searches from the end, so the latest manual hold wins; otherwise the last hold is used, and
    // nullptr when there are none.
    const auto manual = std::find_if(holds.rbegin(), holds.rend(),
                                     [](const Hold& hold) { return hold.source == HoldSource::manual; });
    if (manual != holds.rend())
        return &*manual;
    return holds.empty() ? nullptr : &holds.back();
}

MenuSpec make(const std::shared_ptr<AppModel>& model, const AwakeMenuActions& actions) {
    const AppModel& m = *model;
    const WakeEngine& engine = m.engine();
    MenuSpec menu;
    auto& items = menu.items;

    // refreshStatus rewrites the first item, so the header must stay at the front.
    items.push_back(MenuItemSpec::header(m.status().statusLine()));
    if (closedLidArmed(m))
        items.push_back(MenuItemSpec::status("Closed-lid armed"));
    if (engine.automationPaused())
        items.push_back(MenuItemSpec::status("Automation paused"));
    if (const auto attention = m.status().attention())
        items.push_back(MenuItemSpec::status(*attention));
    items.push_back(MenuItemSpec::separator());

    items.push_back(MenuItemSpec::command(
        toggleTitle(m), onModel(model, [](AppModel& live) { live.holds().toggle(); }), "d"));
    if (engine.automationPaused())
        items.push_back(MenuItemSpec::command(
            "Resume automation", onModel(model, [](AppModel& live) { live.holds().resumeAutomation(); })));
    items.push_back(MenuItemSpec::menu("Keep awake for", startItems(model, actions)));
    if (!engine.holds().empty())
        items.push_back(MenuItemSpec::menu("Awake reasons", holdItems(model, actions)));
    auto extend = extendItems(model, actions);
    if (!extend.empty())
        items.push_back(MenuItemSpec::menu("Extend", std::move(extend)));
    if (const Hold* focus = focusHold(engine)) {
        const std::string prefix = "Allow display sleep for ";
        auto displaySleep = MenuItemSpec::command(
                                prefix + focus->label,
                                onModel(model, [id = focus->id, enable = !focus->displayAwake](AppModel& live) {
                                    live.holds().setDisplayAwake(id, enable);
                                }))
                                .withName(prefix.size(), focus->label.size());
        displaySleep.checked = !focus->displayAwake;
        items.push_back(std::move(displaySleep));
        items.push_back(closedLidItem(model, *focus));
    }
    if (sleepStillOff(m))
        items.push_back(MenuItemSpec::command(
            "Sleep now", onModel(model, [](AppModel& live) { live.closedLid().sleepNow(); })));
    items.push_back(MenuItemSpec::separator());

    addIfSet(items, "Why is my Mac awake?", actions.openInspector);
    addIfSet(items, "Settings…", actions.openSettings, ",");
    addIfSet(items, "About Oculant", actions.openAbout);
    // Needs both links and an opener; either alone shows no submenu.
    if (!actions.supportLinks.empty() && actions.urlOpener) {
        std::vector<MenuItemSpec> links;
        for (const auto& link : actions.supportLinks)
            links.push_back(MenuItemSpec::command(link.title, [opener = actions.urlOpener, url = link.url] {
                opener->open(url);
            }));
        items.push_back(MenuItemSpec::menu("Support Oculant", std::move(links)));
    }
    addIfSet(items, "Quit Oculant", actions.quit, "q");
    return menu;
}

// Expects a menu built by make: the front item is the header, and the first item whose key is "d"
// is the toggle.
void refreshStatus(MenuSpec& menu, const AppModel& model) {
    if (menu.items.empty())
        return;
    menu.items.front().title = model.status().statusLine();
    const auto toggle = std::find_if(menu.items.begin(), menu.items.end(),
                                     [](const MenuItemSpec& item) { return item.keyEquivalent == "d"; });
    if (toggle != menu.items.end())
        toggle->title = toggleTitle(model);
}

void applyDurationInput(AppModel& model, std::string_view text, bool until, Date now, const Calendar& calendar) {
    // TimeInput::until is tried first; if it throws, the text gets an "until " prefix unless it
    // already has one in any case (for example "5pm" becomes "until 5pm"), and sessionDuration
    // then either parses it or supplies the error message.
    std::string input(durationtext::trimWhiteSpace(text));
    std::optional<double> duration;
    if (until) {
        try {
            duration = TimeInput::until(input, now, calendar).since(now);
        } catch (const std::exception&) {
            std::string lowered = input;
            // Each byte goes through unsigned char, so bytes above 127 are never passed to tolower
            // as negative values.
            std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (!lowered.starts_with("until "))
                input = "until " + input;
        }
    }
    if (!duration) {
        try {
            duration = TimeInput::sessionDuration(input, now, calendar);
        } catch (const std::exception& error) {
            // The failure becomes the model's message and no hold starts.
            model.setMessage(failureText(error));
            return;
        }
    }
    model.holds().start(duration, false);
}

void applyDurationInput(AppModel& model, std::string_view text, bool until) {
    // Uses the shared clock and the model's calendar; the five-argument form takes both
    // explicitly.
    applyDurationInput(model, text, until, SystemClock::shared().now(), model.calendar());
}

double downloadInterval(std::string_view text) {
    std::string_view digits = durationtext::trimWhiteSpace(text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Leading zeros go before the length check, so "000060" gives 60 and "0000" reduces to "0".
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    // More than four digits is out of range whatever they say; this also bounds the arithmetic.
    if (digits.empty() || digits.size() > 4 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw DownloadInputError();
    int value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    if (negative)
        value = -value;
    // Examples: " +0030 " gives 30; "4", "-10" and "3601" throw; "12345" throws at the length
    // check.
    if (value < 5 || value > 3600)
        throw DownloadInputError();
    return value;
}

void startDownload(AppModel& model, const std::filesystem::path& chosen, bool folder,
                   std::string_view intervalText, const HoldsFeature::DownloadMonitorMaker& makeMonitor) {
    try {
        const double quiet = downloadInterval(intervalText);
        model.holds().startDownload(
            DownloadTarget{chosen, folder ? DownloadTarget::Mode::folder : DownloadTarget::Mode::file}, quiet,
            makeMonitor);
    } catch (const std::exception& error) {
        model.setMessage(failureText(error));
    }
}

} // namespace oculant::AwakeMenu
