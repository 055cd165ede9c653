#pragma once

#include "OculantServices/Feedback/FeedbackService.h"
#include "OculantPlatform/Processes/ApplicationBundle.h"

#include <QDBusConnection>
#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace oculant {

class Executor;

// Local notifications through the desktop's notification server (org.freedesktop.Notifications
// on the session bus). Only the installed application has a notification service: the bundle's
// identifier is read on first use, and any other process answers `unavailable` and fails every
// send without a word on the bus. The bus connection is made on first use too, never by cancel.
// Linux has no notification permission: notifications are `allowed` while a server answers
// GetServerInformation, else `denied`. Bodies are plain text escaped for servers that read
// markup. Every answer comes on the main thread, after the call has returned.
class NativeFeedbackService final : public FeedbackService {
public:
    // `bundle`: the running application's bundle, nothing outside one. `busAddress`: the session
    // bus (BusAddresses::session), nothing when there is none.
    NativeFeedbackService(Executor& executor, std::optional<ApplicationBundle> bundle,
                          std::optional<std::string> busAddress);
    ~NativeFeedbackService() override;

    void authorization(AuthorizationCompletion completion) override;
    void requestAuthorization(RequestCompletion completion) override;
    void send(const FeedbackNotice& notice, SendCompletion completion) override;
    void cancel(const std::vector<UUID>& ids) override;

    // The text with "&", "<" and ">" written as entities, so that a label reads as it is.
    static std::string markupEscaped(std::string_view text);

    // The hint that groups a kind's notices, with the value "oculant." and the kind's name.
    static constexpr const char* threadHint = "x-oculant-thread";

private:
    // The connection to the server's bus, made on first use; nothing in a process that is not
    // the application.
    QDBusConnection* current();
    void answerAuthorization(AuthorizationCompletion completion);
    void close(std::uint32_t serverID);

    Executor& m_executor;
    std::optional<ApplicationBundle> m_bundle;
    std::optional<std::string> m_busAddress;
    // Whether this process is the application: unread until the first use.
    std::optional<bool> m_isApplication;
    std::optional<QDBusConnection> m_bus;
    QString m_connectionName;
    // The server's id of every notice it showed and that has not been withdrawn.
    std::map<UUID, std::uint32_t> m_serverIDs;
    // Notices on their way to the server, and those of them withdrawn meanwhile.
    std::set<UUID> m_sending;
    std::set<UUID> m_withdrawnWhileSending;
    // Parent of the waits for the server's answers: gone with the service, and its answers with it.
    std::unique_ptr<QObject> m_context;
};

} // namespace oculant
