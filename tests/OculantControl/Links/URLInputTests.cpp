/*
 * Checks how URLInput::parse turns automation links into control requests and which text each
 * refused link produces. Every link is parsed at one fixed time in UTC. The outcome helper folds
 * the result into a variant, so a request and an error text can be compared the same way. One
 * table holds links that must yield a given request, built from a labelled base request and then
 * edited. The other holds links that must be refused, with the exact text expected for each.
 */
#include "OculantControl/Links/URLInput.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantCore/Holds/WakeError.h"
#include "support/Dates.h"

#include <gtest/gtest.h>
#include <variant>

using namespace oculant;
using oculant::test::utc;

namespace {

// Gives every parse the same clock, so until values resolve the same way on each run.
const Date linkNow = Date::fromUnix(1'700'000'000);

// The label every link-made request carries, so expected requests must start from this too.
ControlRequest linkRequest(ControlAction action) {
    ControlRequest request;
    request.action = action;
    request.label = "Automation link";
    return request;
}

// The request a link gives, or the text of its error.
std::variant<ControlRequest, std::string> outcome(std::string_view url) {
    try {
        // Any exception other than these two escapes and fails the test, instead of becoming a
        // text.
        return URLInput::parse(url, linkNow, utc);
    } catch (const InputError& e) {
        return e.text();
    } catch (const WakeError& e) {
        return std::string(e.description());
    }
}

} // namespace

TEST(URLInput, LinksGiveRequests) {
    using A = ControlAction;
    // Builds an expected request by applying an edit to the labelled base request for that action.
    const auto with = [](ControlAction action, auto change) {
        auto request = linkRequest(action);
        change(request);
        return request;
    };
    struct Case {
        const char* url;
        ControlRequest expected;
    };
    const Case cases[] = {
        {"oculant://awake", linkRequest(A::start)},
        {"oculant://awake?", linkRequest(A::start)},
        {"oculant://stop", linkRequest(A::stopAll)},
        {"oculant://toggle", linkRequest(A::toggle)},
        {"oculant://toggle?display=prevent&lid=closed", with(A::toggle,
                                                             [](auto& r) {
                                                                 // display=prevent and lid=closed switch these flags
                                                                 // on. The next case shows that allow and open leave
                                                                 // the defaults.
                                                                 r.displayAwake = true;
                                                                 r.closedLid = true;
                                                             })},
        {"oculant://awake?display=allow&lid=open", linkRequest(A::start)},
        {"oculant://awake?for=90m", with(A::start, [](auto& r) { r.duration = 5400; })},
        {"oculant://awake?for=1.5h&display=prevent", with(A::start,
                                                          [](auto& r) {
                                                              // 1.5 hours and 90 minutes both come to 5400
                                                              // seconds.
                                                              r.duration = 5400;
                                                              r.displayAwake = true;
                                                          })},
        {"oculant://awake?until=17:30", with(A::start, [](auto& r) { r.until = "17:30"; })},
        {"oculant://awake?until=7%3A05", with(A::start, [](auto& r) { r.until = "7:05"; })},
        {"oculant://awake?%66or=45m", with(A::start, [](auto& r) { r.duration = 2700; })},
    };
    // Asserting per case stops at the first refused link and prints its text, before std::get on
    // the request could throw.
    for (const auto& c : cases) {
        const auto result = outcome(c.url);
        ASSERT_TRUE(std::holds_alternative<ControlRequest>(result))
            << c.url << ": " << std::get<std::string>(result);
        EXPECT_EQ(std::get<ControlRequest>(result), c.expected) << c.url;
    }
}

// The cases show the order of checks. Scheme and shape are checked first, then unknown, repeated
// or valueless options, then conflicts, then display and lid values, and duration last. So
// stop?for= reports a conflict, for=x&lid=y reports lid, and an empty for= reports the duration
// text.
TEST(URLInput, RefusalsAndTheirTexts) {
    // Used for anything not shaped exactly as scheme, two slashes, one lower-case action and an
    // optional query. That covers paths, fragments, user info, ports, case changes and malformed
    // percent escapes.
    const std::string generic = "Use oculant://awake, oculant://stop or oculant://toggle.";
    const std::string unsupported = "Unsupported or repeated URL option.";
    const std::string conflicting = "Conflicting URL options.";
    const std::string invalidDuration = "Duration must be a positive, finite amount of time.";
    struct Case {
        const char* url;
        std::string text;
    };
    const Case cases[] = {
        {"oculant://awake/", generic},
        {"oculant://awake#x", generic},
        {"oculant://awake?for=1h#", generic},
        {"https://awake", generic},
        {"Oculant://awake", generic},
        {"oculant://Awake", generic},
        {"oculant://sleep", generic},
        {"oculant:awake", generic},
        {"oculant:///awake", generic},
        {"oculant://user@awake", generic},
        {"oculant://awake:80", generic},
        {"oculant://awake?for=1 h", generic},
        {"oculant://awake?for=%zz", generic},
        {"oculant://awake?for=%ff", generic},
        {"awake", generic},
        {"", generic},
        {"oculant://awake?for=1h&for=2h", unsupported},
        {"oculant://awake?lid", unsupported},
        {"oculant://awake?volume=3", unsupported},
        {"oculant://awake?For=1h", unsupported},
        {"oculant://awake?for=1h&", unsupported},
        {"oculant://awake?for=1h&until=17:00", conflicting},
        {"oculant://awake?until=17:00&for=1h", conflicting},
        {"oculant://stop?display=allow", conflicting},
        {"oculant://stop?for=", conflicting},
        {"oculant://awake?display=Prevent", "display must be allow or prevent."},
        {"oculant://awake?display=", "display must be allow or prevent."},
        {"oculant://awake?display=x&lid=y", "display must be allow or prevent."},
        {"oculant://toggle?lid=shut", "lid must be open or closed."},
        {"oculant://awake?lid=closed&for=5pm", invalidDuration},
        {"oculant://awake?for=", invalidDuration},
        {"oculant://awake?for=1h+30m", invalidDuration},
        {"oculant://awake?until=5pm", invalidDuration},
        {"oculant://awake?until=17:30+", invalidDuration},
        {"oculant://awake?for=x&lid=y", "lid must be open or closed."},
    };
    for (const auto& c : cases) {
        const auto result = outcome(c.url);
        // A link that parses fails here with its URL, so the std::get on the next line never sees
        // a request.
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.url << " was accepted";
        EXPECT_EQ(std::get<std::string>(result), c.text) << c.url;
    }
}
