/*
 * Runs a fake logind manager on a private D-Bus daemon to check SleepSignalNotifier's
 * delay-inhibitor cycle. The notifier takes a sleep delay inhibitor up front. On
 * PrepareForSleep(true) it calls back so the model ends its holds, and only then lets the
 * inhibitor go; on PrepareForSleep(false) it takes a new one. FakeLogind hands each inhibitor out
 * as the write end of a pipe and keeps the read end, so a release shows as a hang-up. The test
 * drives every step by spinning the Qt loop until a condition holds.
 */
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/SystemEvents/ModelSystemEvents.h"
#include "OculantUI/Platform/SleepSignalNotifier.h"
#include "support/AppModelFixture.h"
#include "support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// logind's manager on a private bus: hands out delay inhibitors as pipe ends and keeps the
// other end of each, so the test sees when the application lets one go.
class FakeLogind final : public QDBusVirtualObject {
  public:
    struct Inhibitor {
        QStringList arguments;
        int keptEnd = -1;
        // Polls without waiting. POLLHUP on the kept read end means every copy of the write end is
        // closed, including any copy still carried by an undeleted reply message.
        bool released() const {
            pollfd ready{.fd = keptEnd, .events = POLLIN, .revents = 0};
            return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLHUP);
        }
    };
    std::vector<Inhibitor> inhibitors;

    ~FakeLogind() override {
        for (const auto& inhibitor : inhibitors)
            ::close(inhibitor.keptEnd);
    }

    // Introspection is not needed by the notifier, so the object describes nothing.
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Only Inhibit is answered; returning false leaves any other call unhandled by this
        // object.
        if (message.member() != QLatin1String("Inhibit"))
            return false;
        int ends[2];
        // If no pipe can be made, nothing is recorded and the call is not answered.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        Inhibitor inhibitor;
        for (const auto& argument : message.arguments())
            inhibitor.arguments << argument.toString();
        inhibitor.keptEnd = ends[0];
        inhibitors.push_back(inhibitor);
        // QDBusUnixFileDescriptor duplicates the descriptor, so closing the original leaves only
        // the copies the reply carries to the application.
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
        ::close(ends[1]);
        return true;
    }
};

// Spins the loop in slices of at most 10 ms until `done` holds or the limit passes, and returns
// either way, so callers check the condition afterwards.
void spinReleasingReplies(const std::function<bool()>& done, int limitMs = 20000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Answered calls are let go as the application's loop would, with the descriptors they carry.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A true argument tells that sleep is coming, and false tells that the system has woken.
void sendPrepareForSleep(QDBusConnection& from, bool sleeping) {
    auto signal = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                             "PrepareForSleep");
    signal << sleeping;
    from.send(signal);
}

} // namespace

TEST(LogindSleep, EndsHoldsUnderStopOnSystemSleepBeforeLettingTheDelayInhibitorGo) {
    // The private bus needs a dbus-daemon binary, so the test is skipped where there is none.
    if (!std::filesystem::exists("/usr/bin/dbus-daemon"))
        GTEST_SKIP() << "no dbus-daemon";
    PrivateBus bus;
    FakeLogind logind;
    {
        QDBusConnection logindBus =
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "logind-sleep-logind");
        ASSERT_TRUE(logindBus.registerService("org.freedesktop.login1"));
        ASSERT_TRUE(logindBus.registerVirtualObject("/org/freedesktop/login1", &logind));

        ModelFixture f;
        AppSettings settings;
        // Saved before the model is made, so the model starts with holds set to end on system
        // sleep.
        settings.stopOnSystemSleep = true;
        f.saveSettings(settings);
        auto model = f.make();
        model->begin();
        model->holds().start(3600, false);
        ASSERT_EQ(model->engine().holds().size(), 1u);

        // The application's chain: logind's signal, the system-events monitor, the model.
        SystemEventsMonitor monitor(f.executor, f.clock, [&] { return f.power; }, modelSystemEventCallbacks(model));
        // Starts at 99 so that a callback which never ran cannot pass for zero holds.
        std::size_t holdsWhenSleepWasTold = 99;
        bool inhibitorHeldWhenSleepWasTold = false;
        auto notifier = std::make_unique<SleepSignalNotifier>(
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "logind-sleep-app"),
            [&](bool sleeping) {
                if (sleeping) {
                    // Records whether the inhibitor was still held when the callback ran. Together
                    // with the hold count taken after monitor.sleeping(), this proves the holds
                    // end before the release.
                    inhibitorHeldWhenSleepWasTold = !logind.inhibitors.empty() && !logind.inhibitors.back().released();
                    monitor.sleeping();
                    holdsWhenSleepWasTold = model->engine().holds().size();
                } else {
                    monitor.woke();
                }
            });
        // The notifier takes its first inhibitor without any signal. The arguments are what, who,
        // why and the "delay" mode.
        spinReleasingReplies([&] { return notifier->delaying(); });
        ASSERT_EQ(logind.inhibitors.size(), 1u);
        EXPECT_EQ(logind.inhibitors[0].arguments,
                  (QStringList{"sleep", "Oculant", "Ending holds before sleep", "delay"}));

        sendPrepareForSleep(logindBus, true);
        // The release comes only after the callback and once deferred deletes free the reply's
        // descriptor copies.
        spinReleasingReplies([&] { return logind.inhibitors[0].released(); });
        EXPECT_TRUE(inhibitorHeldWhenSleepWasTold);
        EXPECT_EQ(holdsWhenSleepWasTold, 0u);
        EXPECT_TRUE(f.savedHolds().holds.empty());
        EXPECT_TRUE(logind.inhibitors[0].released());
        EXPECT_FALSE(notifier->delaying());

        // Awake again: the next sleep is delayed as well.
        sendPrepareForSleep(logindBus, false);
        spinReleasingReplies([&] { return notifier->delaying(); });
        EXPECT_EQ(logind.inhibitors.size(), 2u);
        // Destroying the notifier must let go of the inhibitor it took after waking.
        notifier.reset();
        spinReleasingReplies([&] { return logind.inhibitors.back().released(); });
        EXPECT_TRUE(logind.inhibitors.back().released());
        // Done inside the block, while logindBus and the FakeLogind it points at are both still
        // alive.
        logindBus.unregisterObject("/org/freedesktop/login1");
    }
    // The named connections are closed only once every QDBusConnection copy has left the block.
    for (const char* name : {"logind-sleep-logind", "logind-sleep-app"})
        QDBusConnection::disconnectFromBus(name);
}
