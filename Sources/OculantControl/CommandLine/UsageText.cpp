/*
 * Holds the tool's usage text as one raw string literal that is fixed at compile time. Each call
 * returns a view of that static storage, so a caller may keep the view for the life of the program
 * and no copy is made. The text covers every command form, then adds notes on display sleep,
 * closed-lid permission, package preparation, renewals, agent holds and run.
 */
#include "OculantControl/CommandLine/UsageText.h"

namespace oculant {

std::string_view usageText() {
    // The raw-string delimiter lets the text hold quotes, brackets and pipes without escapes. The
    // literal ends at the first ")USAGE" followed by a quote, so the text must never contain that
    // sequence. Continuation lines are indented by hand to line up under "oculant" in the first
    // line.
    static constexpr std::string_view text = R"USAGE(Usage: oculant status [--json] [--assertions]
       oculant on [--for 2h | --until 17:00] [--label NAME] [--display-awake] [--lid]
       oculant off [--id ID | --label NAME]
       oculant hold [--ttl 10m | --for "until 5pm"] [--label NAME] [--id ID | --lid]
       oculant release --id ID
       oculant agent begin|renew|end --agent NAME --run ID [--pid N] [--json]
       oculant run [--label NAME] [--lid] -- command arguments
       oculant lid-permission status|install|remove [--json]
       oculant helper status|setup|remove [--json]   (deprecated, use lid-permission)
       oculant prepare-update [--json]
       oculant prepare-uninstall [--remove-lid-permission] [--json]
       oculant package-check

status --assertions lists every process's power assertions (read-only); Oculant's are starred.
Starts allow display sleep unless --display-awake is supplied.
--override-low-power explicitly allows a new hold in Low Power Mode.
--lid requires closed-lid permission (see lid-permission) and the app's safety limits.
lid-permission status prints notInstalled, needsRepair, blocked, ready, notAdmin or
allowedByOtherRule (another app's sudo rule already covers closed-lid).
lid-permission install and remove ask for your administrator password in the app.
The helper commands are deprecated aliases of lid-permission and go away in a later release.
prepare-update turns closed-lid off and quits while preserving only unexpired timers.
prepare-uninstall turns closed-lid off, removes the login item and owned CLI link, then
discards holds and quits. It leaves the sudo rule alone unless you pass --remove-lid-permission,
which asks for your administrator password.
Reopen Oculant after upgrading. Package preparation expires after ten minutes.
Renewals preserve an active lid request but can't re-enable a stopped one.
A new hold prints its unique ID. Pass it to hold --id to renew, or release.
Stop pauses CLI/URL starts and renewals until Resume automation in the app.
agent keeps one 10-minute hold per run ID: begin is idempotent, renew never recreates an
ended hold, and end releases only that run's hold. NAME and ID use letters, digits, - and _.
begin --pid N (your agent's process ID) also renews the hold every 2 minutes until that
process exits or end runs.
run works without the app. Ending its awake hold never terminates the command.)USAGE";
    return text;
}

} // namespace oculant
