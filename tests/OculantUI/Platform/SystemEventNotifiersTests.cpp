/*
 * Tests two notifiers that turn system events into callbacks. ChangeNoticeNotifier watches a
 * source's descriptor: a burst of waiting notices gives one drain and one call, and a notice about
 * something else is drained with no call. SleepSignalNotifier listens on a given D-Bus connection
 * for PrepareForSleep, counting it only from the owner of the logind name. The sleep test starts a
 * private dbus-daemon, claims that name on one connection and sends the same signal from another.
 * Fixed-length event pumping lets the tests see that no extra call comes late.
 */
#include "OculantUI/Platform/ChangeNoticeNotifier.h"
#include "OculantUI/Platform/SleepSignalNotifier.h"
#include "support/PipeNoticeSource.h"
#include "support/PrivateBus.h"
#include "support/QtSpin.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// Pumps events for a fixed span, not until a condition, so a check made afterwards also catches
// calls that arrive late; each processEvents call waits at most 10 ms, so the span can overshoot
// by about that much.
void spinFor(int milliseconds) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Sends the signal, then makes a blocking call to the bus daemon; the reply means the signal has
// already left this connection before the test goes on.
void sendPrepareForSleepAndSync(QDBusConnection& from, bool sleeping) {
    auto signal = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                             "PrepareForSleep");
    signal << sleeping;
    from.send(signal);
    from.interface()->isServiceRegistered("org.freedesktop.DBus"); // a round trip: the signal left
}

} // namespace

TEST(ChangeNoticeNotifier, CallsOncePerReadinessThatConcernsTheFacts) {
    auto source = std::make_unique<PipeNoticeSource>();
    PipeNoticeSource* fake = source.get();
    const int writer = fake->writer();
    int changes = 0;
    ChangeNoticeNotifier notifier(std::move(source), [&] { ++changes; });
    ASSERT_TRUE(notifier.active());

    PipeNoticeSource::send(writer, "xxxxxxxx"); // a burst already waiting: one drain, one call
    spinUntil([&] { return changes > 0; });
    // Extra time after the first call, so a second call for the same burst would be counted.
    spinFor(50);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(fake->drains, 1);

    PipeNoticeSource::send(writer, "-"); // a notice about something else
    // Waits on drains rather than on changes, since no call is expected; the unchanged count then
    // shows the drain found nothing relevant.
    spinUntil([&] { return fake->drains > 1; });
    EXPECT_EQ(changes, 1);
}

TEST(ChangeNoticeNotifier, SourceWithoutDescriptorStaysQuiet) {
    // A descriptor of -1 leaves the notifier inactive; drain reports true, so a zero count shows
    // it is never reached.
    struct Unavailable final : ChangeNoticeSource {
        int descriptor() const override { return -1; }
        bool drain() override { return true; }
    };
    int changes = 0;
    ChangeNoticeNotifier notifier(std::make_unique<Unavailable>(), [&] { ++changes; });
    EXPECT_FALSE(notifier.active());
    spinFor(20);
    EXPECT_EQ(changes, 0);
}

TEST(SleepSignalNotifier, HearsOnlyLogindOnItsOwnBus) {
    if (!std::filesystem::exists("/usr/bin/dbus-daemon"))
        GTEST_SKIP() << "no dbus-daemon";
    // A daemon of its own, so nothing from the session bus can reach the notifier.
    PrivateBus bus;
    const auto connect = [&](const char* name) {
        return QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name);
    };
    // Each connection gets a distinct name because connectToBus hands back an existing connection
    // of the same name; the names are released explicitly after the block.
    QDBusConnection logind = connect("sleep-test-logind");
    QDBusConnection stranger = connect("sleep-test-stranger");
    ASSERT_TRUE(logind.isConnected());
    // Owning this name is what separates the logind connection from the stranger, which sends the
    // identical signal.
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));

    std::vector<bool> heard;
    {
        // The notifier lives in the inner block so it is destroyed before its connection is
        // released by name.
        SleepSignalNotifier notifier(connect("sleep-test-app"),
                                     [&](bool sleeping) { heard.push_back(sleeping); });
        ASSERT_TRUE(notifier.active());

        // Someone else on the bus sends the same signal: not heard.
        sendPrepareForSleepAndSync(stranger, true);
        spinFor(100);
        EXPECT_TRUE(heard.empty());

        sendPrepareForSleepAndSync(logind, true);
        sendPrepareForSleepAndSync(logind, false);
        // The two signals must arrive in send order: true, then false.
        spinUntil([&] { return heard.size() >= 2; });
        EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    }
    for (const char* name : {"sleep-test-logind", "sleep-test-stranger", "sleep-test-app"})
        QDBusConnection::disconnectFromBus(name);

    // Without a bus nothing is heard and nothing fails.
    SleepSignalNotifier none(
        QDBusConnection::connectToBus(QString("unix:path=/nonexistent/bus"), "sleep-test-none"),
        [&](bool) { heard.push_back(true); });
    // A bus address that cannot be reached gives an inactive notifier instead of a failure.
    EXPECT_FALSE(none.active());
    QDBusConnection::disconnectFromBus("sleep-test-none");
}
