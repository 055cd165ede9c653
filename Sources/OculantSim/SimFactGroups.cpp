#include "OculantSim/SimFactGroups.h"

#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Simulation/SimulatedAdministration.h"
#include "OculantPlatform/Simulation/SimulatedApplications.h"
#include "OculantPlatform/Simulation/SimulatedAudioOutput.h"
#include "OculantPlatform/Simulation/SimulatedBluetooth.h"
#include "OculantPlatform/Simulation/SimulatedClosedLid.h"
#include "OculantPlatform/Simulation/SimulatedDisplays.h"
#include "OculantPlatform/Simulation/SimulatedIdle.h"
#include "OculantPlatform/Simulation/SimulatedPower.h"
#include "OculantPlatform/Simulation/SimulatedStandIns.h"
#include "OculantPlatform/Simulation/SimulatedUSBDevices.h"
#include "OculantPlatform/Simulation/SimulatedWiFi.h"

namespace oculant::sim {

namespace {

template <typename Fact> FactGroup group(bool written = true) {
    return FactGroup{
        Fact::group,
        [] { return Fact{}.toJSON(); },
        [](const JSON& value) { (void)Fact::fromJSON(value); },
        written,
    };
}

} // namespace

const std::vector<FactGroup>& factGroups() {
    // Defaults: on AC power without a battery, Low Power Mode off; sleep allowed (both
    // values readable), sleep requests accepted, the lid open, nominal thermal state, an
    // administrator account, no recorded file owners, stand-in commands that behave. The
    // administrator prompt, the other sudo rules and the older helper have no file until a verb
    // sets them: the prompt accepts, no other rule exists, no older helper is registered. Running
    // applications, displays and idle time have no file until a verb sets them: no application
    // runs, and the display list and idle time are unknown. There is no audio hardware until a
    // verb adds a device; the USB device list is written empty, so the host's is never seen.
    static const std::vector<FactGroup> groups{
        group<SimulatedPowerSource>(),
        group<SimulatedLowPowerMode>(),
        group<SimulatedSleepSetting>(),
        group<SimulatedSleepRequests>(),
        group<SimulatedLid>(),
        group<SimulatedThermal>(),
        group<SimulatedAccount>(),
        group<SimulatedFileOwners>(),
        group<SimulatedCommands>(),
        group<SimulatedAdminPrompt>(false),
        group<SimulatedSudoPolicy>(false),
        group<SimulatedHelperJob>(false),
        group<SimulatedApplications>(false),
        group<SimulatedDisplays>(false),
        group<SimulatedIdle>(false),
        group<SimulatedAudioOutput>(false),
        group<SimulatedUSBDevices>(),
        // Wi-Fi and Bluetooth without a file are Linux's: allowed, and no Bluetooth radio.
        group<SimulatedWiFi>(false),
        group<SimulatedBluetooth>(false),
    };
    return groups;
}

} // namespace oculant::sim
