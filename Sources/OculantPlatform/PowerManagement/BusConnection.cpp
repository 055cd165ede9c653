/*
 * Wraps a private libdbus connection for blocking method calls whose waits are all bounded. `open`
 * accepts only unix addresses, connects, and drives authentication with read/write against a
 * deadline. It then sends Hello through `call`. `call` builds a message from BusArgument values,
 * sends it with the stored timeout, and turns the reply into a tree of BusValue through
 * readValues. Message and ErrorSlot tie each libdbus message and error to one scope, so that early
 * returns release them.
 */
#include "OculantPlatform/PowerManagement/BusConnection.h"

#include "OculantPlatform/PowerManagement/DBusLibrary.h"

#include <array>
#include <fcntl.h>
#include <string_view>

namespace oculant {

namespace {

// Owns a message and unreferences it once.
class Message {
  public:
    Message(const DBusLibrary& library, DBusMessage* message) : m_library(library), m_message(message) {}
    ~Message() {
        // Null when libdbus could not build the message; the guard lets `call` wrap the result
        // before it checks it.
        if (m_message)
            m_library.messageUnref(m_message);
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    DBusMessage* get() const { return m_message; }

  private:
    const DBusLibrary& m_library;
    DBusMessage* m_message;
};

// Owns a DBusError and frees it once.
class ErrorSlot {
  public:
    explicit ErrorSlot(const DBusLibrary& library) : m_library(library) { m_library.errorInit(&m_error); }
    ~ErrorSlot() { m_library.errorFree(&m_error); }
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    DBusError* get() { return &m_error; }
    BusError take() const {
        // Used after a failed send. A missing name becomes the generic Failed name, which reason()
        // then returns unchanged.
        return BusError{m_error.name ? m_error.name : "org.freedesktop.DBus.Error.Failed",
                        m_error.message ? m_error.message : ""};
    }

  private:
    const DBusLibrary& m_library;
    DBusError m_error;
};

bool appendString(const DBusLibrary& l, DBusMessageIter& iter, const std::string& text) {
    const char* value = text.c_str();
    return l.iterAppendBasic(&iter, DBUS_TYPE_STRING, &value);
}

bool appendArgument(const DBusLibrary& l, DBusMessageIter& iter, const BusArgument& argument) {
    if (const auto* text = std::get_if<std::string>(&argument))
        return appendString(l, iter, *text);
    if (const auto* number = std::get_if<std::uint32_t>(&argument)) {
        const dbus_uint32_t value = *number;
        return l.iterAppendBasic(&iter, DBUS_TYPE_UINT32, &value);
    }
    // Neither a string nor an integer, so the variant must hold the options map.
    const auto& options = std::get<BusStringOptions>(argument);
    DBusMessageIter array;
    // Builds a{sv}: each pair becomes a dict entry of its key and a variant of signature "s"; for
    // example {"mode": "block"} gives one entry.
    if (!l.iterOpenContainer(&iter, DBUS_TYPE_ARRAY, "{sv}", &array))
        return false;
    bool ok = true;
    for (const auto& [key, value] : options) {
        DBusMessageIter entry, variant;
        // Once a step fails, `ok` short-circuits the rest, so no further containers are opened for
        // later pairs.
        ok = ok && l.iterOpenContainer(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
             appendString(l, entry, key) && l.iterOpenContainer(&entry, DBUS_TYPE_VARIANT, "s", &variant) &&
             appendString(l, variant, value) && l.iterCloseContainer(&entry, &variant) &&
             l.iterCloseContainer(&array, &entry);
    }
    // The outer array is closed before `ok` is checked, so it is closed even after a failed entry.
    return l.iterCloseContainer(&iter, &array) && ok;
}

// Reads the values from `iter` to its end, nested no deeper than a reply of ours needs.
std::vector<BusValue> readValues(const DBusLibrary& l, DBusMessageIter& iter, int depth = 0) {
    std::vector<BusValue> values;
    // Stops when the iterator reports INVALID, past the last argument. Each argument, even of a
    // type not decoded, yields one BusValue, so positions match the reply's signature.
    for (int type; (type = l.iterGetArgType(&iter)) != DBUS_TYPE_INVALID; l.iterNext(&iter)) {
        BusValue value;
        value.type = static_cast<char>(type);
        switch (type) {
        case DBUS_TYPE_STRING:
        case DBUS_TYPE_OBJECT_PATH:
        case DBUS_TYPE_SIGNATURE: {
            const char* text = nullptr;
            l.iterGetBasic(&iter, &text);
            value.text = text ? text : "";
            break;
        }
        case DBUS_TYPE_UNIX_FD: {
            int fd = -1;
            l.iterGetBasic(&iter, &fd); // a duplicate that is ours to close
            // Close-on-exec, so the received descriptor does not pass to programs this process
            // starts.
            if (fd >= 0)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            value.descriptor.reset(fd);
            break;
        }
        case DBUS_TYPE_ARRAY:
        case DBUS_TYPE_STRUCT:
        case DBUS_TYPE_DICT_ENTRY:
        case DBUS_TYPE_VARIANT:
            // A container nested past depth 8 keeps its type but gets no items, which bounds the
            // recursion on a deeply nested reply.
            if (depth < 8) {
                DBusMessageIter inner;
                l.iterRecurse(&iter, &inner);
                value.items = readValues(l, inner, depth + 1);
            }
            break;
        case DBUS_TYPE_BOOLEAN:
        case DBUS_TYPE_BYTE:
        case DBUS_TYPE_INT16:
        case DBUS_TYPE_UINT16:
        case DBUS_TYPE_INT32:
        case DBUS_TYPE_UINT32:
        case DBUS_TYPE_INT64:
        case DBUS_TYPE_UINT64: {
            // Zero-initialised, so each member read below starts from a defined value.
            DBusBasicValue basic{};
            l.iterGetBasic(&iter, &basic);
            switch (type) {
            case DBUS_TYPE_BOOLEAN: value.number = basic.bool_val ? 1 : 0; break;
            case DBUS_TYPE_BYTE: value.number = basic.byt; break;
            case DBUS_TYPE_INT16: value.number = basic.i16; break;
            case DBUS_TYPE_UINT16: value.number = basic.u16; break;
            case DBUS_TYPE_INT32: value.number = basic.i32; break;
            case DBUS_TYPE_UINT32: value.number = basic.u32; break;
            case DBUS_TYPE_INT64: value.number = basic.i64; break;
            // UINT64 is cast to signed, so values above 2^63-1 come out negative.
            default: value.number = static_cast<std::int64_t>(basic.u64); break;
            }
            break;
        }
        default: // doubles and the like: no reply of ours carries them
            break;
        }
        values.push_back(std::move(value));
    }
    return values;
}

} // namespace

std::string BusError::reason() const {
    static constexpr std::string_view prefix = "org.freedesktop.DBus.Error.";
    const std::string_view n = name;
    // Names without the standard prefix give an empty short name. They match no case below and are
    // returned in full.
    const std::string_view shortName = n.substr(0, prefix.size()) == prefix ? n.substr(prefix.size()) : "";
    if (shortName == "AccessDenied" || shortName == "AuthFailed" || shortName == "InteractiveAuthorizationRequired")
        return "permission refused";
    if (shortName == "UnknownInterface" || shortName == "UnknownMethod" || shortName == "UnknownObject" ||
        shortName == "UnknownProperty")
        return "unknown interface";
    if (shortName == "ServiceUnknown" || shortName == "NameHasNoOwner")
        return "name not owned";
    if (shortName == "NoReply" || shortName == "Timeout" || shortName == "TimedOut")
        return "no reply";
    if (shortName == "Disconnected" || shortName == "NoServer" || shortName == "NoNetwork" ||
        shortName == "FileNotFound" || shortName == "BadAddress")
        return "no bus";
    return name;
}

bool BusConnection::isLocalAddress(const std::string& address) {
    if (address.empty())
        return false;
    // An address may list several to try in turn; each must be local.
    std::string_view rest = address;
    // Example: "unix:path=/a;tcp:host=x" is rejected at its second part. Empty parts, from ";;" or
    // a trailing ";", are skipped.
    while (!rest.empty()) {
        const auto end = rest.find(';');
        const std::string_view one = rest.substr(0, end);
        if (!one.empty() && one.substr(0, 5) != "unix:")
            return false;
        // npos means the last part has been read; otherwise the scan resumes after the semicolon.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return true;
}

std::unique_ptr<BusConnection> BusConnection::open(const std::string& address, std::chrono::milliseconds timeout,
                                                   std::string& failure) {
    // The library's load failure text is written straight into `failure`.
    const DBusLibrary* library = DBusLibrary::shared(&failure);
    if (!library)
        return nullptr;
    if (!isLocalAddress(address)) {
        failure = "no bus (not a local socket address)";
        return nullptr;
    }
    ErrorSlot error(*library);
    // A private connection, so closing it in the destructor affects no shared bus connection.
    DBusConnection* raw = library->connectionOpenPrivate(address.c_str(), error.get());
    if (!raw) {
        failure = "no bus";
        return nullptr;
    }
    // So that a dropped bus cannot end the process.
    library->connectionSetExitOnDisconnect(raw, FALSE);
    // Owned from here on, so each early return below closes and unreferences `raw`.
    std::unique_ptr<BusConnection> connection(new BusConnection(*library, raw, timeout));
    // The authentication, driven here against a deadline: a call made before it completes
    // would wait for it without any limit.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!library->connectionGetIsAuthenticated(raw)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                 std::chrono::steady_clock::now());
        // Example: with a 500 ms timeout and 480 ms already spent, the next read/write waits at
        // most 20 ms.
        if (left.count() <= 0) {
            failure = "no bus (no reply)";
            return nullptr;
        }
        // False means the connection closed during authentication.
        if (!library->connectionReadWrite(raw, static_cast<int>(left.count()))) {
            failure = "no bus";
            return nullptr;
        }
    }
    // The bus's own registration, bounded like any call (the library's would wait 25 seconds).
    const auto hello = connection->call({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "Hello", {}});
    if (const auto* refused = std::get_if<BusError>(&hello)) {
        const std::string reason = refused->reason();
        // "no reply" becomes "no bus (no reply)"; "no bus" stays as it is; any other reason, such
        // as "permission refused", becomes "no bus (permission refused)".
        failure = reason == "no reply" ? "no bus (no reply)" : reason == "no bus" ? reason : "no bus (" + reason + ")";
        return nullptr;
    }
    return connection;
}

BusConnection::~BusConnection() {
    // Close comes before unref, as libdbus requires for a private connection.
    m_library.connectionClose(m_connection);
    m_library.connectionUnref(m_connection);
}

bool BusConnection::isConnected() const { return m_library.connectionGetIsConnected(m_connection); }

std::variant<std::vector<BusValue>, BusError> BusConnection::call(const BusCall& call) const {
    const DBusLibrary& l = m_library;
    Message message(l, l.messageNewMethodCall(call.destination.c_str(), call.path.c_str(), call.interface.c_str(),
                                              call.method.c_str()));
    if (!message.get())
        return BusError{"org.freedesktop.DBus.Error.NoMemory", "no message"};
    DBusMessageIter iter;
    l.iterInitAppend(message.get(), &iter);
    for (const BusArgument& argument : call.arguments) {
        // The first argument that cannot be written ends the call before anything is sent.
        if (!appendArgument(l, iter, argument))
            return BusError{"org.freedesktop.DBus.Error.InvalidArgs", "an argument could not be written"};
    }
    ErrorSlot error(l);
    Message reply(l, l.connectionSendWithReplyAndBlock(m_connection, message.get(),
                                                       static_cast<int>(m_timeout.count()), error.get()));
    if (!reply.get())
        return error.take();
    DBusMessageIter replyIter;
    // False for a reply with no arguments, which yields an empty list rather than an error.
    if (!l.iterInit(reply.get(), &replyIter))
        return std::vector<BusValue>{};
    return readValues(l, replyIter);
}

} // namespace oculant
