#include "OculantUI/Feedback/NativeFeedbackService.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantCore/ClosedLid/Service/HelperIdentity.h"
#include "OculantPlatform/Foundation/Executor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <stdexcept>

namespace oculant {

namespace {

const QString serverName = QStringLiteral("org.freedesktop.Notifications");
const QString serverPath = QStringLiteral("/org/freedesktop/Notifications");
const QString serverInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage serverCall(const QString& method) {
    return QDBusMessage::createMethodCall(serverName, serverPath, serverInterface, method);
}

// Runs `answered` on this thread once the call's reply is in, never before this returns, and
// not once `context` is gone. A call that failed at once (no connection) gets no watcher signal.
void whenAnswered(QObject* context, const QDBusPendingCall& call,
                  std::function<void(const QDBusPendingCall&)> answered) {
    if (call.isFinished()) {
        QMetaObject::invokeMethod(context, [call, answered = std::move(answered)] { answered(call); },
                                  Qt::QueuedConnection);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [answered = std::move(answered)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         answered(*finished);
                     });
}

} // namespace

NativeFeedbackService::NativeFeedbackService(Executor& executor, std::optional<ApplicationBundle> bundle,
                                             std::optional<std::string> busAddress)
    : m_executor(executor), m_bundle(std::move(bundle)), m_busAddress(std::move(busAddress)),
      m_connectionName(QStringLiteral("oculant-notifications-%1").arg(reinterpret_cast<quintptr>(this))),
      m_context(std::make_unique<QObject>()) {}

NativeFeedbackService::~NativeFeedbackService() {
    m_context.reset(); // no answer arrives after this
    if (m_bus) {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
}

std::string NativeFeedbackService::markupEscaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else
            escaped += c;
    }
    return escaped;
}

QDBusConnection* NativeFeedbackService::current() {
    // 1. Only the installed application has notifications; nothing else touches the bus.
    if (!m_isApplication) {
        const auto identifier = m_bundle ? m_bundle->identifier() : std::nullopt;
        m_isApplication = identifier == HelperIdentity::appID;
    }
    if (!*m_isApplication)
        return nullptr;
    // 2. The server's bus, once. Without an address the connection stays unconnected, and
    //    every call to it fails at once.
    if (!m_bus)
        m_bus = QDBusConnection::connectToBus(QString::fromStdString(m_busAddress.value_or("")), m_connectionName);
    return &*m_bus;
}

void NativeFeedbackService::authorization(AuthorizationCompletion completion) {
    if (!current()) {
        m_executor.post([completion = std::move(completion)] { completion(FeedbackAuthorization::unavailable); });
        return;
    }
    answerAuthorization(std::move(completion));
}

void NativeFeedbackService::answerAuthorization(AuthorizationCompletion completion) {
    whenAnswered(m_context.get(), m_bus->asyncCall(serverCall(QStringLiteral("GetServerInformation"))),
                 [completion = std::move(completion)](const QDBusPendingCall& reply) {
                     completion(reply.isError() ? FeedbackAuthorization::denied : FeedbackAuthorization::allowed);
                 });
}

// Nothing asks the user here: the answer is the permission as it stands.
void NativeFeedbackService::requestAuthorization(RequestCompletion completion) {
    if (!current()) {
        m_executor.post(
            [completion = std::move(completion)] { completion(FeedbackAuthorization::unavailable, nullptr); });
        return;
    }
    answerAuthorization([completion = std::move(completion)](FeedbackAuthorization authorization) {
        completion(authorization, nullptr);
    });
}

void NativeFeedbackService::send(const FeedbackNotice& notice, SendCompletion completion) {
    if (!current()) {
        m_executor.post([completion = std::move(completion)] {
            completion(std::make_exception_ptr(InputError(std::string(openInstalledAppText))));
        });
        return;
    }
    QVariantMap hints;
    hints.insert(QString::fromLatin1(threadHint), QStringLiteral("oculant.") + QString::fromUtf8(rawValue(notice.kind)));
    QDBusMessage call = serverCall(QStringLiteral("Notify"));
    // Application name, no notification to replace, no icon, summary, body, no actions (so no
    // links either), hints, the server's own expiry.
    call << QStringLiteral("Oculant") << 0u << QString() << QString::fromStdString(notice.title)
         << QString::fromStdString(markupEscaped(notice.body)) << QStringList() << hints << -1;
    const UUID id = notice.id;
    m_sending.insert(id);
    whenAnswered(m_context.get(), m_bus->asyncCall(call),
                 [this, id, completion = std::move(completion)](const QDBusPendingCall& answer) {
                     m_sending.erase(id);
                     const bool withdrawn = m_withdrawnWhileSending.erase(id) > 0;
                     const QDBusPendingReply<uint> reply = answer;
                     if (reply.isError()) {
                         completion(std::make_exception_ptr(std::runtime_error(reply.error().message().toStdString())));
                         return;
                     }
                     // A notice withdrawn before the server had shown it goes at once.
                     if (withdrawn)
                         close(reply.value());
                     else
                         m_serverIDs[id] = reply.value();
                     completion(nullptr);
                 });
}

void NativeFeedbackService::cancel(const std::vector<UUID>& ids) {
    // Never the first use: without a connection nothing was shown by this service.
    if (!m_bus)
        return;
    for (const UUID& id : ids) {
        if (const auto shown = m_serverIDs.find(id); shown != m_serverIDs.end()) {
            close(shown->second);
            m_serverIDs.erase(shown);
        } else if (m_sending.contains(id)) {
            m_withdrawnWhileSending.insert(id);
        }
    }
}

void NativeFeedbackService::close(std::uint32_t serverID) {
    QDBusMessage call = serverCall(QStringLiteral("CloseNotification"));
    call << serverID;
    m_bus->send(call);
}

} // namespace oculant
