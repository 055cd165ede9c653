#pragma once

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Menu/MenuSpec.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

class Calendar;
class UrlOpening;

// The refusal of a download-watch interval.
class DownloadInputError : public std::runtime_error {
public:
    DownloadInputError() : std::runtime_error("Choose an inactivity interval from 5 seconds to 1 hour.") {}
};

// What the menu's rows call outside the model. A row whose callback is not set stays out of the
// menu (the shell sets what it has).
struct AwakeMenuActions {
    std::function<void()> openSettings;
    // The settings window on its Overview page, which lists every hold: where the rows a
    // submenu leaves out lead. Without it they open the settings window as it was.
    std::function<void()> openOverview;
    std::function<void()> openAbout;
    std::function<void()> openInspector;
    // Asks the application to quit.
    std::function<void()> quit;
    // The typed-duration dialog (`until`: a time of day rather than a duration). It must not
    // block; its answer goes to `AwakeMenu::applyDurationInput`.
    std::function<void(bool until)> promptDuration;
    // The download-watch dialogs (`folder`: watch a folder). They must not block; the answer
    // goes to `AwakeMenu::startDownload`.
    std::function<void(bool folder)> chooseDownload;

    struct Link {
        std::string title;
        std::string url;
    };
    // The "Support Oculant" submenu's entries, opened through `urlOpener`.
    std::vector<Link> supportLinks;
    std::shared_ptr<UrlOpening> urlOpener;
};

// The status item's menu, built afresh from the model for every opening. Its first row is the
// model's status line: the status text, with the countdown where the preference asks for it.
namespace AwakeMenu {

// The whole menu. Rows hold the model weakly and do nothing once it is gone; a row that concerns
// one hold acts on the id of the hold as it was when the menu was built. However many holds
// there are, no submenu lists more than `shownRows` rows of them: the rest are counted in one
// row, "N more in Settings…", which opens the Overview.
MenuSpec make(const std::shared_ptr<AppModel>& model, const AwakeMenuActions& actions);
inline constexpr std::size_t shownRows = 6;

// Brings an open menu up to date: its first line and its keep-awake/stop row. Nothing else
// changes while it stays open.
void refreshStatus(MenuSpec& menu, const AppModel& model);

// A preset's title: "15 minutes", "1 hour", "90 minutes", "2 hours".
std::string presetTitle(int minutes);

// The focus hold: the last manual hold, else the last hold; none without holds.
const Hold* focusHold(const WakeEngine& engine);

// The typed duration: in `until` mode a clock time first, then the text as a session duration
// ("until " put in front unless it is there). A refusal becomes the model's message and nothing
// starts; otherwise a manual hold of that length starts.
void applyDurationInput(AppModel& model, std::string_view text, bool until, Date now, const Calendar& calendar);
// The same at the current time and in the user's calendar (the model's).
void applyDurationInput(AppModel& model, std::string_view text, bool until);

// The quiet period typed for a download watch: a decimal integer (optional "+" or "-") from 5
// to 3600 after trimming. Throws DownloadInputError.
double downloadInterval(std::string_view text);

// Starts watching the chosen item with the typed quiet period. A bad interval or a refused start
// becomes the model's message.
void startDownload(AppModel& model, const std::filesystem::path& chosen, bool folder,
                   std::string_view intervalText, const HoldsFeature::DownloadMonitorMaker& makeMonitor);

} // namespace AwakeMenu

} // namespace oculant
