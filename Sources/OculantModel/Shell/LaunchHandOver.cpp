#include "OculantModel/Shell/LaunchHandOver.h"

#include "OculantControl/Protocol/AppConnectionUnavailable.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Socket/ActivationChannel.h"
#include "OculantControl/Socket/AppNotAnswering.h"
#include "OculantControl/Socket/SocketError.h"

#include <cerrno>
#include <exception>

namespace oculant::LaunchHandOver {

namespace {

constexpr const char* refusedTitle = "Oculant refused the link";
// The running copy's socket for links and the settings request is gone (a clean-up of /tmp
// removed it), or nobody listens on it.
constexpr const char* channelGone = "Oculant runs for this state directory, but the socket it takes links and the "
                                    "settings request on is gone. Try again in a moment, or quit Oculant and "
                                    "start it again.";
// It took others' connections but not this one in time, or said it was too busy: nothing was
// handed over.
constexpr const char* channelBusy =
    "Oculant runs for this state directory but is too busy to take it. Try again in a moment.";
// It takes no connection at all (it is stopped, or its thread is stuck).
constexpr const char* channelNotAnswering = "Oculant runs for this state directory but is not answering.";
// The request was written but its acknowledgement did not come: the copy may carry it out when
// it gets to it, and a second try could do it twice.
constexpr const char* unconfirmed = "Oculant runs for this state directory and was handed it, but didn't confirm "
                                    "in time. It may still do so once it answers again; check before trying again.";

// One request line for the running copy and what it stands for.
struct Request {
    std::string line;
    bool link = true;
};

// "The link", "2 links", "The settings window", "The link and the settings window", and whether
// that is more than one.
std::string titleSubject(std::size_t links, bool settings, bool& plural) {
    std::string text;
    if (links == 1)
        text = "The link";
    else if (links > 1)
        text = std::to_string(links) + " links";
    if (settings)
        text += text.empty() ? "The settings window" : " and the settings window";
    plural = links > 1 || (links > 0 && settings);
    return text;
}

std::string sentence(std::string text) {
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}

} // namespace

std::string handedText(std::size_t links, bool settings) {
    std::string text;
    if (links == 1)
        text = "the link";
    else if (links > 1)
        text = std::to_string(links) + " links";
    if (settings)
        text += text.empty() ? "the settings request" : " and the settings request";
    return text;
}

std::string Report::line() const {
    if (!problem())
        return {};
    return title + (title == refusedTitle ? ". " : ": ") + text;
}

Report handOver(const std::vector<std::string>& links, bool settings, const Read& read, const Send& send) {
    Report report;
    // 1. Each link is read as the running copy would read it; one it would refuse is refused
    // here, with its reason, and the others still go.
    std::vector<Request> requests;
    for (const auto& link : links) {
        std::optional<std::string> refusal = ActivationChannel::linkRefusal(link);
        if (!refusal) {
            try {
                read(link);
            } catch (const std::exception& error) {
                refusal = sentence(error.what());
            }
        }
        if (refusal) {
            if (!report.problem()) {
                report.title = refusedTitle;
                report.text = *refusal;
            }
            continue;
        }
        requests.push_back({ActivationChannel::openURLRequest(link), true});
    }
    if (settings)
        requests.push_back({ActivationChannel::showSettings, false});

    // 2. The rest are handed over in order; the first that cannot be stops the hand-over, and
    // what was not handed over is named with the reason.
    std::size_t handedLinks = 0;
    bool handedSettings = false;
    for (std::size_t index = 0; index < requests.size(); ++index) {
        const auto& request = requests[index];
        std::optional<std::string> reason;
        bool maybeDone = false;
        try {
            if (!send(request.line))
                reason = channelBusy;
        } catch (const AppConnectionUnavailable&) {
            reason = channelGone;
        } catch (const AppNotAnswering&) {
            reason = channelNotAnswering;
        } catch (const AppBusy&) {
            reason = channelBusy;
        } catch (const SocketError& error) {
            // The line went out and no acknowledgement came in time.
            maybeDone = error.errorNumber() == ETIMEDOUT;
            reason = maybeDone ? std::string(unconfirmed)
                               : "Oculant runs for this state directory, but it couldn't be handed over: " +
                                     sentence(error.what());
        } catch (const std::exception& error) {
            reason = "Oculant runs for this state directory, but it couldn't be handed over: " + sentence(error.what());
        }
        if (!reason) {
            if (request.link)
                ++handedLinks;
            else
                handedSettings = true;
            continue;
        }
        // A refusal found while reading the links stays the problem named; the hand-over still
        // stops here.
        if (!report.problem()) {
            std::size_t leftLinks = 0;
            for (std::size_t rest = index; rest < requests.size(); ++rest)
                leftLinks += requests[rest].link ? 1 : 0;
            bool plural = false;
            if (maybeDone) {
                report.title = titleSubject(request.link ? 1 : 0, !request.link, plural) + " may still be " +
                               (request.link ? "opened" : "shown");
                report.text = *reason;
                if (index + 1 < requests.size())
                    report.text += " What came after it was not handed over.";
            } else {
                const std::string subject = titleSubject(leftLinks, settings, plural);
                report.title = subject + (plural ? " were" : " was") + " not " + (leftLinks > 0 ? "opened" : "shown");
                report.text = *reason;
            }
        }
        break;
    }
    report.handed = handedText(handedLinks, handedSettings);
    report.exitStatus = report.problem() ? 1 : 0;
    return report;
}

} // namespace oculant::LaunchHandOver
