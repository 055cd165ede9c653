#pragma once

#include "OculantControl/Socket/SocketEndpoint.h"
#include "OculantCore/History/HistoryStore.h"
#include "OculantCore/Holds/PowerState.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantCore/Power/AssertionControlling.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionManaging.h"
#include "OculantServices/ClosedLid/HelperMigrating.h"
#include "OculantServices/DriveAlive/DriveAliveControlling.h"
#include "OculantServices/Feedback/FeedbackControlling.h"
#include "OculantServices/Glyphs/CustomGlyphStoring.h"
#include "OculantServices/Glyphs/GlyphImageDecoding.h"
#include "OculantServices/Shell/LoginItem.h"
#include "OculantServices/Triggers/TriggerMonitor.h"
#include "OculantServices/Triggers/TriggerSources.h"
#include "OculantServices/Updates/AppUpdating.h"
#include "OculantModel/UserAsking.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace oculant {

class Clock;
class Executor;

// Everything the model works with, handed over once at its construction. Every member but
// `writeHoldsFile`, `readHistoryFile`, `triggerPollInterval` and `saveRetryInterval` is required: the application's
// entry point chooses the real services or their stand-ins, tests choose fakes.
struct AppServices {
    explicit AppServices(SocketEndpoint endpoint) : endpoint(std::move(endpoint)) {}

    SocketEndpoint endpoint;
    // The user's folders, time zone, locale and PATH as the entry point read them (none set:
    // the host's zone and the root order, and no folders from the environment).
    UserEnvironment user;
    std::function<PowerState()> readPower;
    std::shared_ptr<AssertionControlling> assertions;
    // The main thread's; both must outlive the model.
    Executor* executor = nullptr;
    const Clock* clock = nullptr;
    // The application's own process identifier, reported to `status`.
    int processID = 0;
    // This program's file as the application's entry found it at start: the bundle the package
    // preparations and the agent hooks name. Read once, so that an upgrade in place, which
    // replaces the file while this process runs, leaves it naming the new program.
    std::filesystem::path program;

    std::unique_ptr<ClosedLidControlling> closedLid;
    std::unique_ptr<HelperMigrating> helperMigration;
    std::unique_ptr<ClosedLidPermissionManaging> closedLidPermission;
    std::unique_ptr<AppUpdating> updater;
    // The application's login item, which an uninstall preparation removes.
    std::unique_ptr<LoginItemService> loginItems;
    std::unique_ptr<FeedbackControlling> feedback;
    std::unique_ptr<DriveAliveControlling> driveAlive;
    // What the trigger monitor reads and hears, and the seconds between its looks at the inputs
    // that announce nothing (above 0; tests of the running application shorten it).
    std::shared_ptr<TriggerSources> triggerSources;
    double triggerPollInterval = TriggerMonitor::defaultPollInterval;
    // Seconds between tries to save holds that could not be saved (above 0; tests of the running
    // application shorten it); none: ModelCore::saveRetryInterval.
    std::optional<double> saveRetryInterval;

    // Replaces holds.json in the state directory; none means the platform's atomic write (tests
    // give one that fails as a full disk does).
    StateStore::Writer writeHoldsFile;
    // Reads history.jsonl and history-active.json; none means the platform's bounded read (tests
    // give one that fails as a file the user may not open does).
    HistoryStore::Reader readHistoryFile;

    // The menu-bar pictures: the built-in glyphs' frames come from the resource bundle's
    // "MenuBar/" folder, decoded by `glyphImageDecoder`; imported icons from `customGlyphs`.
    std::filesystem::path resourceBundle;
    std::shared_ptr<const GlyphImageDecoding> glyphImageDecoder;
    std::unique_ptr<CustomGlyphStoring> customGlyphs;

    // What the model asks the user, and where it registers global shortcuts.
    std::shared_ptr<UserAsking> asking;
};

} // namespace oculant
