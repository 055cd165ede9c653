/*
 * Tests LaunchHandOver::handOver. It passes a second launch's links and settings request to a
 * running copy through a take function. It reports the outcome as an exit status, a phrase for
 * what was handed over, and a line for the user. Lambdas replace the link reader and the running
 * copy, so each failure kind is mapped to its exact text: AppConnectionUnavailable,
 * AppNotAnswering, AppBusy, SocketError, InputError, or a false answer. Links go out first as
 * "open <url>" lines, and "settings" goes last.
 */
#include "OculantControl/Protocol/AppConnectionUnavailable.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Socket/AppNotAnswering.h"
#include "OculantControl/Socket/SocketError.h"
#include "OculantModel/Shell/LaunchHandOver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

using namespace oculant;

namespace {

// A valid link. The reader in the second test accepts it because it lacks "for=abc".
const std::string aLink = "oculant://awake?for=1h";
// This tail follows a prefix that names what was not opened, whichever of links or settings that
// is.
const std::string goneText = "Oculant runs for this state directory, but the socket it takes links and the settings "
                         "request on is gone. Try again in a moment, or quit Oculant and start it again.";
// Expected both for a thrown AppBusy and for a take that answers false.
const std::string busyText = "Oculant runs for this state directory but is too busy to take it. Try again in a moment.";
// Used when reading the acknowledgement timed out, so the prefix says "may still be" rather than
// "was not".
const std::string unconfirmedText = "Oculant runs for this state directory and was handed it, but didn't confirm in "
                                "time. It may still do so once it answers again; check before trying again.";

// How the running copy takes each line: "ok", "busy" (another answer), or a thrown failure.
using CopyTaking = std::function<bool(const std::string& line)>;

// Builds a running copy whose every take runs failure. Each failure here throws, so the trailing
// true is never reached.
CopyTaking throwingCopy(std::function<void()> failure) {
    return [failure](const std::string&) -> bool {
        failure();
        return true;
    };
}

} // namespace

// What the user is told for each way a hand-over can go: never that Oculant couldn't start, and
// a link that went out unconfirmed is said to be possibly opened still.
TEST(LaunchHandOver, SaysWhatWasNotOpenedAndWhy) {
    // Answers ok to every line, which is the only case that ends with exit status 0.
    const CopyTaking taken = [](const std::string&) { return true; };
    // The inputs are links, settings and take. The expected outputs are exitStatus, handed and
    // line, and handed stays empty when nothing went through.
    const struct {
        const char* name;
        std::vector<std::string> links;
        bool settings;
        CopyTaking take;
        int exitStatus;
        std::string handed;
        std::string line;
    } cases[] = {
        {"all taken", {aLink, aLink}, true, taken, 0, "2 links and the settings request", ""},
        {"socket gone", {aLink}, false, throwingCopy([] { throw AppConnectionUnavailable("Connect to Oculant. Start the app first: No such file or directory"); }),
         1, "", "The link was not opened: " + goneText},
        {"socket gone, settings", {}, true, throwingCopy([] { throw AppConnectionUnavailable("x"); }), 1, "",
         "The settings window was not shown: " + goneText},
        {"socket gone, both", {aLink}, true, throwingCopy([] { throw AppConnectionUnavailable("x"); }), 1, "",
         "The link and the settings window were not opened: " + goneText},
        {"queue full and unmoved", {aLink, aLink}, false, throwingCopy([] { throw AppNotAnswering(); }), 1, "",
         "2 links were not opened: Oculant runs for this state directory but is not answering."},
        {"queue moving but full", {aLink}, false, throwingCopy([] { throw AppBusy(); }), 1, "",
         "The link was not opened: " + busyText},
        {"busy answer", {aLink}, false, [](const std::string&) { return false; }, 1, "",
         "The link was not opened: " + busyText},
        {"no acknowledgement", {aLink}, false, throwingCopy([] { throw SocketError("Read control response", ETIMEDOUT); }),
         1, "", "The link may still be opened: " + unconfirmedText},
        {"no acknowledgement, settings", {}, true,
         throwingCopy([] { throw SocketError("Read control response", ETIMEDOUT); }), 1, "",
         "The settings window may still be shown: " + unconfirmedText},
        {"write failed", {aLink}, false, throwingCopy([] { throw SocketError("Write control request", EPIPE); }), 1, "",
         "The link was not opened: Oculant runs for this state directory, but it couldn't be handed over: Write "
         "control request: Broken pipe."},
        {"another user's socket", {aLink}, false,
         throwingCopy([] { throw InputError("The control socket belongs to another user."); }), 1, "",
         "The link was not opened: Oculant runs for this state directory, but it couldn't be handed over: The "
         "control socket belongs to another user."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reader does nothing, so every link counts as readable and only take decides the
        // outcome.
        const auto report = LaunchHandOver::handOver(c.links, c.settings, [](const std::string&) {}, c.take);
        EXPECT_EQ(report.exitStatus, c.exitStatus);
        EXPECT_EQ(report.handed, c.handed);
        EXPECT_EQ(report.line(), c.line);
        // Checked for every case on top of the exact text, whatever the failure kind.
        EXPECT_EQ(report.line().find("couldn't start"), std::string::npos);
    }
}

// A link the running copy would refuse is refused here with its reason and not handed over; the
// others still are, in order, and the settings request last. What went before a failed hand-over
// stays handed over, and the rest is named.
TEST(LaunchHandOver, RefusesWhatTheRunningCopyWouldRefuseAndHandsOverTheRest) {
    std::vector<std::string> sent;
    // Refuses only links containing "for=abc", throwing the reason the report then quotes.
    const auto read = [](const std::string& url) {
        if (url.find("for=abc") != std::string::npos)
            throw InputError("Use a duration like 90m");
    };
    const auto take = [&](const std::string& line) {
        sent.push_back(line);
        return true;
    };
    // The first link is refused by the reader. The newline-ended link passes the reader yet is
    // still not sent. Only aLink and then "settings" reach take.
    auto report = LaunchHandOver::handOver({"oculant://awake?for=abc", aLink, "oculant://stop\n"}, true, read, take);
    EXPECT_EQ(sent, (std::vector<std::string>{"open " + aLink, "settings"}));
    EXPECT_EQ(report.exitStatus, 1);
    EXPECT_EQ(report.handed, "the link and the settings request");
    EXPECT_EQ(report.line(), "Oculant refused the link. Use a duration like 90m.");

    // Cleared so each run compares only its own takes.
    sent.clear();
    int calls = 0;
    // The second take throws. So the first link stays handed over, and the unsent stop link plus
    // the settings request are named as not opened.
    report = LaunchHandOver::handOver({aLink, "oculant://stop"}, true, read, [&](const std::string& line) {
        sent.push_back(line);
        if (++calls == 2)
            throw AppConnectionUnavailable("x");
        return true;
    });
    EXPECT_EQ(sent, (std::vector<std::string>{"open " + aLink, "open oculant://stop"}));
    EXPECT_EQ(report.handed, "the link");
    EXPECT_EQ(report.line(), "The link and the settings window were not opened: " + goneText);

    sent.clear();
    // Reset so the counter again marks the first take of this run.
    calls = 0;
    // The first take times out, so the settings request is never tried. The line then adds that
    // what came after was not handed over.
    report = LaunchHandOver::handOver({aLink}, true, read, [&](const std::string& line) {
        sent.push_back(line);
        if (++calls == 1)
            throw SocketError("Read control response", ETIMEDOUT);
        return true;
    });
    EXPECT_EQ(sent, (std::vector<std::string>{"open " + aLink}));
    EXPECT_EQ(report.line(), "The link may still be opened: " + unconfirmedText + " What came after it was not handed over.");
}
