#include "CommandTestSupport.h"
#include "OculantCore/Time/Calendar.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>

using namespace oculant;
using namespace oculant::test;

namespace {

} // namespace

// The user types clock times in the shell's zone; the application may live in another one.
TEST(OculantCommand, ClockTimesAreReadInTheToolsTimeZone) {
    CommandFixture f;
    f.environment.set("TZ", "America/New_York");
    f.environment.set("LANG", "en_GB.UTF-8"); // a 24-hour clock: "until 17:00" needs no am or pm

    struct App {
        std::mutex mutex;
        WakeEngine engine{EngineSnapshot{}, Date::systemNow(), {}, std::nullopt, true};
    };
    const auto shared = std::make_shared<App>();
    FakeApp app(f.endpoint(), [shared](const ControlRequest& request) {
        std::lock_guard lock(shared->mutex);
        return ControlRouter::handle(request, shared->engine, Date::systemNow(), ControlOrigin::commandLine,
                                     Calendar("UTC")); // started under UTC
    });
    const auto expiryOf = [&](const Invocation& invocation) -> std::optional<Date> {
        const auto id = UUID::parse(invocation.out.substr(0, invocation.out.find('\n')));
        std::lock_guard lock(shared->mutex);
        for (const auto& hold : shared->engine.snapshot().holds)
            if (id && hold.id == *id)
                return hold.expiry;
        return std::nullopt;
    };

    // Two clock times six and eighteen hours from now in New York, far from the moment they
    // would turn into tomorrow's.
    const Calendar newYork("America/New_York");
    const Date now = Date::systemNow();
    const int hour = newYork.components(now).value().hour;
    for (const int ahead : {6, 18}) {
        const std::string clock = std::to_string((hour + ahead) % 24) + ":00";
        const auto deadline = newYork.nextDate(now, (hour + ahead) % 24, 0).value();
        std::map<std::string, std::optional<Date>> expiries;
        for (const auto& arguments : std::vector<std::vector<std::string>>{
                 {"on", "--until", clock}, {"on", "--for", "until " + clock}, {"hold", "--ttl", "until " + clock}}) {
            const auto invocation = f.invoke(arguments);
            ASSERT_EQ(invocation.status, 0) << arguments[1] << " " << clock << ": " << invocation.err;
            const auto expiry = expiryOf(invocation);
            ASSERT_TRUE(expiry.has_value()) << arguments[1] << " " << clock;
            EXPECT_LT(std::fabs(expiry->since(deadline)), 5) << arguments[1] << " " << clock << ": "
                                                             << expiry->iso8601() << " for " << deadline.iso8601();
        }
    }
}
