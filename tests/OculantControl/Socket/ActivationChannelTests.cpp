#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Socket/ActivationChannel.h"
#include "OculantControl/Socket/LocalSocketServer.h"
#include "SocketTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace oculant;
using namespace oculant::test;

TEST(ActivationChannel, CarriesTheSettingsRequestAndLinksInOrder) {
    SocketFixtureState s;
    LocalSocketServer control(s.endpoint, [](const ControlRequest&, LocalSocketServer::Reply reply) {
        reply(ControlResponse{});
    });
    std::mutex mutex;
    std::vector<std::string> received;
    ActivationChannel::Server server(s.endpoint, [&](const std::string& line) {
        std::lock_guard lock(mutex);
        received.push_back(line);
    });

    const std::string longLink = "oculant://awake?for=1h&label=" + std::string(7000, 'a');
    EXPECT_TRUE(ActivationChannel::send(s.endpoint, ActivationChannel::openURLRequest("oculant://awake?for=1h")));
    EXPECT_TRUE(ActivationChannel::send(s.endpoint, ActivationChannel::openURLRequest(longLink)));
    EXPECT_TRUE(ActivationChannel::send(s.endpoint, ActivationChannel::showSettings));
    // Anything else is not acknowledged, and a line that cannot be one line is never sent.
    EXPECT_ANY_THROW(ActivationChannel::send(s.endpoint, "quit"));
    EXPECT_THROW(ActivationChannel::send(s.endpoint, ActivationChannel::openURLRequest("oculant://stop\nsettings")),
                 InputError);
    EXPECT_THROW(ActivationChannel::send(s.endpoint, ActivationChannel::openURLRequest(std::string(8200, 'a'))),
                 InputError);

    std::lock_guard lock(mutex);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(ActivationChannel::openedURL(received[0]), "oculant://awake?for=1h");
    EXPECT_EQ(ActivationChannel::openedURL(received[1]), longLink);
    EXPECT_EQ(received[2], ActivationChannel::showSettings);
    EXPECT_EQ(ActivationChannel::openedURL(received[2]), std::nullopt);
}
