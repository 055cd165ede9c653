/*
 * Checks that a control request sent over the local socket from a second thread gets its answer
 * while a QMessageBox is open without blocking on the main thread. The model runs its work on a
 * QtExecutor. The socket server passes each request to the ControlBridge, and a
 * SocketServerNotifier ties the server to the Qt event loop. Nothing runs on its own, so the test
 * drives everything by calling processEvents until the client thread reports a reply or a failure.
 */
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/LocalSocketServer.h"
#include "OculantModel/ControlBridge.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantUI/Platform/QtExecutor.h"
#include "OculantUI/Platform/SocketServerNotifier.h"
#include "support/AppModelFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace oculant;
using namespace oculant::test;

// Control requests are served by the main thread's event loop, so an alert must leave it
// running: opened with open(), the main thread goes on serving the socket while it is shown.
TEST(MainThreadDialogs, TheSocketAnswersWhileAnAlertIsOpen) {
    ModelFixture f;
    QtExecutor mainThread;
    AppServices services = f.services();
    // Model work is posted to the Qt event loop, which is the loop the test pumps below.
    services.executor = &mainThread;
    services.clock = &SystemClock::shared();
    auto model = AppModel::create(std::move(services));
    model->begin();
    auto bridge = ControlBridge::create(model);
    LocalSocketServer server(model->endpoint(), [bridge](const ControlRequest& request, LocalSocketServer::Reply reply) {
        bridge->answer(request, std::move(reply));
    });
    SocketServerNotifier serving(server);

    QMessageBox alert(QMessageBox::Information, "Oculant", "An alert waiting for its answer.", QMessageBox::Ok);
    alert.open();
    ASSERT_TRUE(alert.isVisible());

    // The client thread writes this flag and the pump loop reads it, so it is atomic. `reply` and
    // `failure` are read only after join.
    std::atomic<bool> replied{false};
    ControlResponse reply;
    std::string failure;
    std::thread client([&] {
        try {
            // The send blocks this thread. An exception is kept as text for the check below, so it
            // never leaves the thread.
            reply = LocalSocketClient::send(ControlRequest{}, model->endpoint(), 5);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        replied = true;
    });

    bool shownThroughout = true;
    QElapsedTimer elapsed;
    elapsed.start();
    // Pumps for at most 2000 ms in 10 ms slices and samples the alert after each slice. A single
    // hidden sample makes shownThroughout false.
    while (!replied && elapsed.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        shownThroughout = shownThroughout && alert.isVisible();
    }
    // Read before the cleanup loop, so a reply that arrives only after close() does not count as
    // in time.
    const bool answeredInTime = replied;
    // Past the bound, closing the bridge gives a connection still waiting its quitting reply.
    bridge->close();
    // Pumps until 5000 ms in all, so the client can finish and join below finds it done.
    while (!replied && elapsed.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    client.join();

    EXPECT_TRUE(answeredInTime);
    EXPECT_TRUE(failure.empty()) << failure;
    EXPECT_TRUE(reply.ok) << reply.message.value_or("");
    EXPECT_EQ(reply.appPID, 4242);
    EXPECT_TRUE(shownThroughout);
    alert.done(QMessageBox::Ok);
    server.stop();
    model->lifecycle().shutdown();
}
