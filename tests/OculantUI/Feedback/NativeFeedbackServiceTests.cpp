/*
 * Tests NativeFeedbackService in three settings: against FakeNotificationServer on a private bus,
 * on a bus that no notification server joined, and against a bare socket standing in for a bus.
 * The fixture writes an Info.json naming an identifier into a temporary bundle directory. It also
 * wraps the service's asynchronous callbacks: authorizationOf, requestOf and sendOf each start a
 * call, then turn the Qt event loop until the answer arrives. The server records each call as
 * tab-separated fields, which the tests compare in order.
 */
#include "OculantUI/Feedback/NativeFeedbackService.h"

#include "OculantUI/Platform/QtExecutor.h"
#include "support/FakeNotificationServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// Processes events in slices of up to 10 ms until done holds or limitMs passes. It then checks
// done once more, so a result that lands in the last slice still counts.
bool spinUntilDone(const std::function<bool()>& done, int limitMs = 30000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Each notice gets a fresh random id, which cancel later refers to.
FeedbackNotice notice(FeedbackNotice::Kind kind, std::string title, std::string body) {
    return FeedbackNotice{UUID::random(), kind, std::move(title), std::move(body)};
}

class NativeFeedbackServiceTest : public testing::Test {
protected:
    // A bundle whose Info.json names `identifier`.
    ApplicationBundle bundle(const std::string& identifier) {
        // The JSON is built by concatenation, so the identifier must contain no quote or
        // backslash.
        writeFile(contents.path() / "Info.json", "{\"identifier\":\"" + identifier + "\"}");
        return ApplicationBundle(contents.path());
    }

    FeedbackAuthorization authorizationOf(FeedbackService& service) {
        std::optional<FeedbackAuthorization> answer;
        service.authorization([&](FeedbackAuthorization value) { answer = value; });
        // The answer must come through the executor, never from inside authorization itself.
        EXPECT_FALSE(answer) << "answered before the call returned";
        EXPECT_TRUE(spinUntilDone([&] { return answer.has_value(); }));
        return answer.value_or(FeedbackAuthorization::unknown);
    }
    std::pair<FeedbackAuthorization, std::string> requestOf(FeedbackService& service) {
        std::optional<std::pair<FeedbackAuthorization, std::string>> answer;
        // A failure becomes the text "failed", so a pair with an empty string means the request
        // succeeded.
        service.requestAuthorization([&](FeedbackAuthorization value, std::exception_ptr failure) {
            answer.emplace(value, failure ? "failed" : "");
        });
        EXPECT_TRUE(spinUntilDone([&] { return answer.has_value(); }));
        return answer.value_or(std::pair{FeedbackAuthorization::unknown, "no answer"});
    }
    // The failure's text, or "" once the notice was sent.
    std::string sendOf(FeedbackService& service, const FeedbackNotice& sent) {
        std::optional<std::string> answer;
        // A failure is rethrown only to read its message; one not derived from std::exception
        // leaves the answer as "".
        service.send(sent, [&](std::exception_ptr failure) {
            answer = "";
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& error) {
                    answer = error.what();
                }
            }
        });
        EXPECT_FALSE(answer) << "answered before the call returned";
        EXPECT_TRUE(spinUntilDone([&] { return answer.has_value(); }));
        return answer.value_or("no answer");
    }

    // contents is the bundle directory written by bundle(); the service's callbacks land only
    // while spinUntilDone turns the loop.
    TempDir state, simRoot, contents;
    QtExecutor executor;
};

} // namespace

TEST_F(NativeFeedbackServiceTest, NotifyCarriesTheEscapedBodyAndTheThreadAndClosesByServerID) {
    PrivateBus bus;
    FakeNotificationServer server(bus);
    // The bus address makes the service use the private bus, where the fake server owns the
    // notification name.
    NativeFeedbackService service(executor, bundle("com.tarnquill.oculant"), bus.address());
    EXPECT_EQ(authorizationOf(service), FeedbackAuthorization::allowed);
    EXPECT_EQ(requestOf(service), std::pair(FeedbackAuthorization::allowed, std::string()));

    const auto first = notice(FeedbackNotice::Kind::started, "Keeping awake", "Build <b>&</b> \"x\"\n<a href=\"y\">z</a>");
    const auto second = notice(FeedbackNotice::Kind::started, "Keeping awake", "Tests");
    const auto reminder = notice(FeedbackNotice::Kind::reminder, "Still keeping awake", "1 active reason.");
    EXPECT_EQ(sendOf(service, first), "");
    EXPECT_EQ(sendOf(service, second), "");
    EXPECT_EQ(sendOf(service, reminder), "");
    // Server ids count 1, 2, 3 in send order. In the body, <, > and & become entities while quotes
    // stay as they are. Each record ends with the notice's kind after "oculant.".
    EXPECT_EQ(server.callsOf("Notify"),
              (std::vector<std::string>{
                  "Notify\t1\tOculant\t0\tKeeping awake\tBuild &lt;b&gt;&amp;&lt;/b&gt; \"x\"\\n&lt;a href=\"y\"&gt;z&lt;/a&gt;"
                  "\t0\toculant.started",
                  "Notify\t2\tOculant\t0\tKeeping awake\tTests\t0\toculant.started",
                  "Notify\t3\tOculant\t0\tStill keeping awake\t1 active reason.\t0\toculant.reminder"}));

    // The first of the kind goes by the id the server gave it; an unknown id and a second
    // withdrawal of the same notice say nothing.
    service.cancel({first.id, UUID::random()});
    // Cancelling first again after it was closed sends nothing, and the unknown random id adds
    // nothing, so only one CloseNotification appears.
    service.cancel({first.id});
    ASSERT_TRUE(spinUntilDone([&] { return server.callsOf("CloseNotification").size() == 1; }));
    // Closes follow the order the ids are listed: reminder (server id 3) before second (server id
    // 2).
    service.cancel({reminder.id, second.id});
    ASSERT_TRUE(spinUntilDone([&] { return server.callsOf("CloseNotification").size() == 3; }));
    EXPECT_EQ(server.callsOf("CloseNotification"),
              (std::vector<std::string>{"CloseNotification\t1", "CloseNotification\t3", "CloseNotification\t2"}));
}

TEST_F(NativeFeedbackServiceTest, ANoticeWithdrawnOnItsWayIsClosedOnceShown) {
    PrivateBus bus;
    FakeNotificationServer server(bus);
    NativeFeedbackService service(executor, bundle("com.tarnquill.oculant"), bus.address());
    const auto sent = notice(FeedbackNotice::Kind::ended, "Awake hold ended", "Build: Timer ended");
    bool answered = false;
    service.send(sent, [&](std::exception_ptr failure) { answered = !failure; });
    // The cancel comes before Notify has answered with an id, so the service must hold it and
    // close id 1 once the server replies.
    service.cancel({sent.id});
    ASSERT_TRUE(spinUntilDone([&] { return answered && server.callsOf("CloseNotification").size() == 1; }));
    EXPECT_EQ(server.callsOf("CloseNotification"), std::vector<std::string>{"CloseNotification\t1"});
}

TEST_F(NativeFeedbackServiceTest, NoServerMeansDenied) {
    PrivateBus bus; // nobody owns the notification service's name
    NativeFeedbackService service(executor, bundle("com.tarnquill.oculant"), bus.address());
    EXPECT_EQ(authorizationOf(service), FeedbackAuthorization::denied);
    EXPECT_EQ(requestOf(service), std::pair(FeedbackAuthorization::denied, std::string()));
    EXPECT_NE(sendOf(service, notice(FeedbackNotice::Kind::started, "Keeping awake", "x")), "");

    // With no bus address at all the answer is also denied, not unavailable.
    NativeFeedbackService noBus(executor, bundle("com.tarnquill.oculant"), std::nullopt);
    EXPECT_EQ(authorizationOf(noBus), FeedbackAuthorization::denied);
}

// Any process but the application (another identifier, no Info.json, no bundle) is refused
// without connecting to the bus: the "bus" here is a bare socket that notes any connection.
TEST_F(NativeFeedbackServiceTest, AnotherIdentifierFailsWithoutTouchingTheBus) {
    // A listening Unix socket stands in for the bus; any connection attempt would queue on it and
    // make poll report it readable.
    const auto path = state.path() / "bus";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    // Three refusals: an identifier other than the application's, a directory with no Info.json,
    // and no bundle at all.
    const std::optional<ApplicationBundle> bundles[] = {bundle("com.example.other"),
                                                        ApplicationBundle(state.path() / "nowhere"), std::nullopt};
    for (const auto& candidate : bundles) {
        NativeFeedbackService service(executor, candidate, "unix:path=" + path.string());
        const auto sent = notice(FeedbackNotice::Kind::started, "Keeping awake", "Build");
        // Cancelling before and after the send checks that withdrawal does not connect either.
        service.cancel({sent.id});
        EXPECT_EQ(authorizationOf(service), FeedbackAuthorization::unavailable);
        EXPECT_EQ(requestOf(service), std::pair(FeedbackAuthorization::unavailable, std::string()));
        EXPECT_EQ(sendOf(service, sent), FeedbackService::openInstalledAppText);
        service.cancel({sent.id});
    }
    // A zero timeout checks for a pending connection without waiting.
    pollfd waiting{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 0), 0) << "something connected to the bus";
    ::close(listener);
}
