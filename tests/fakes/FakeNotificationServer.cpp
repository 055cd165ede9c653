// A stand-in for the desktop's notification server (org.freedesktop.Notifications) on a
// private bus, for the tests of the notification adapter. It answers GetServerInformation,
// Notify (with ids 1, 2, 3, ...) and CloseNotification, and appends one line per call to the
// record file, fields separated by tabs, with tabs, line breaks and backslashes written as
// \t, \n and \\:
//   GetServerInformation
//   Notify <id> <app name> <replaces id> <summary> <body> <action count> <x-oculant-thread hint or ->
//   CloseNotification <id>
// Usage: FakeNotificationServer --address A --record FILE --ready FILE
#include "FakeBus.h"

#include <dbus/dbus.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The only name owned and the only object path that calls may use.
constexpr const char* busName = "org.freedesktop.Notifications";
constexpr const char* objectPath = "/org/freedesktop/Notifications";

std::string recordPath;
// Ids start at 1 and only grow; CloseNotification never frees one.
dbus_uint32_t nextID = 1;

// Escapes the backslash as well as tab and line break, so every recorded field stays on one line
// and decodes back unambiguously; null becomes empty. E.g. `a<TAB>b` is written as `a\tb`.
std::string escaped(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\t')
            out += "\\t";
        else if (*p == '\n')
            out += "\\n";
        else if (*p == '\\')
            out += "\\\\";
        else
            out += *p;
    }
    return out;
}

void record(const std::string& line) {
    oculant::fake::appendRecord(recordPath, line);
}

// Sends right away by flushing, and releases `reply`; every answer, errors included, goes through
// here.
void send(DBusConnection* c, DBusMessage* reply) {
    dbus_connection_send(c, reply, nullptr);
    dbus_connection_flush(c);
    dbus_message_unref(reply);
}

// The hint "x-oculant-thread" of an a{sv}, when it is a string.
std::string threadHint(DBusMessageIter& hints) {
    // `hints` must point at the a{sv} argument. Other keys and non-string values are skipped; if
    // the key appears twice the last one wins; "-" when absent.
    std::string thread = "-";
    DBusMessageIter entry;
    dbus_message_iter_recurse(&hints, &entry);
    while (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter pair, variant;
        dbus_message_iter_recurse(&entry, &pair);
        const char* key = nullptr;
        dbus_message_iter_get_basic(&pair, &key);
        dbus_message_iter_next(&pair);
        dbus_message_iter_recurse(&pair, &variant);
        if (key && std::strcmp(key, "x-oculant-thread") == 0 &&
            dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRING) {
            const char* value = nullptr;
            dbus_message_iter_get_basic(&variant, &value);
            thread = escaped(value);
        }
        dbus_message_iter_next(&entry);
    }
    return thread;
}

void notify(DBusConnection* c, DBusMessage* m) {
    DBusMessageIter args;
    // The exact signature is checked first so the reads below can take each argument's type for
    // granted.
    if (!dbus_message_iter_init(m, &args) ||
        std::strcmp(dbus_message_get_signature(m), "susssasa{sv}i") != 0) {
        send(c, dbus_message_new_error(m, DBUS_ERROR_INVALID_ARGS, "Notify takes susssasa{sv}i"));
        return;
    }
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    dbus_uint32_t replaces = 0;
    dbus_message_iter_get_basic(&args, &app);
    dbus_message_iter_next(&args);
    dbus_message_iter_get_basic(&args, &replaces);
    dbus_message_iter_next(&args);
    // The icon is read to move past it but is not recorded; the trailing timeout is never read.
    dbus_message_iter_get_basic(&args, &icon);
    dbus_message_iter_next(&args);
    dbus_message_iter_get_basic(&args, &summary);
    dbus_message_iter_next(&args);
    dbus_message_iter_get_basic(&args, &body);
    dbus_message_iter_next(&args);
    // Counts strings in the action array, keys and labels alike: ["default", "Open"] gives 2.
    int actions = dbus_message_iter_get_element_count(&args);
    dbus_message_iter_next(&args);
    const std::string thread = threadHint(args);
    // Drawn only after validation, so rejected calls use no id; a nonzero replaces id is recorded,
    // yet a new id is still issued.
    const dbus_uint32_t id = nextID++;
    record("Notify\t" + std::to_string(id) + "\t" + escaped(app) + "\t" + std::to_string(replaces) + "\t" +
           escaped(summary) + "\t" + escaped(body) + "\t" + std::to_string(actions) + "\t" + thread);
    DBusMessage* reply = dbus_message_new_method_return(m);
    dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
    send(c, reply);
}

void handle(DBusConnection* c, DBusMessage* m) {
    // Signals and replies get no answer.
    if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return;
    const char* path = dbus_message_get_path(m);
    const std::string method = dbus_message_get_member(m) ? dbus_message_get_member(m) : "";
    // The path is checked before the method, so any call on another path gets UnknownObject.
    if (!path || std::strcmp(path, objectPath) != 0) {
        send(c, dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_OBJECT, "No such object"));
    } else if (method == "GetServerInformation") {
        record("GetServerInformation");
        const char *name = "FakeNotificationServer", *vendor = "Oculant tests", *version = "1", *spec = "1.2";
        DBusMessage* reply = dbus_message_new_method_return(m);
        dbus_message_append_args(reply, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &vendor, DBUS_TYPE_STRING,
                                 &version, DBUS_TYPE_STRING, &spec, DBUS_TYPE_INVALID);
        send(c, reply);
    } else if (method == "Notify") {
        notify(c, m);
    } else if (method == "CloseNotification") {
        // Any id is accepted, known or not, and recorded; no NotificationClosed signal is emitted.
        dbus_uint32_t id = 0;
        dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
        record("CloseNotification\t" + std::to_string(id));
        send(c, dbus_message_new_method_return(m));
    } else {
        send(c, dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "Unknown method"));
    }
}

} // namespace

int main(int argc, char** argv) {
    oculant::fake::CommonOptions options;
    // Only the three common options are used; anything else is skipped silently.
    for (int i = 1; i + 1 < argc; i += 2)
        options.take(argv[i], argv[i + 1]);
    recordPath = options.record;
    DBusConnection* c = oculant::fake::connectToBus(options.address, "FakeNotificationServer");
    if (!c)
        return 1;
    if (dbus_bus_request_name(c, busName, DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        std::fprintf(stderr, "FakeNotificationServer: could not own %s\n", busName);
        return 1;
    }
    oculant::fake::signalReady(options.ready);
    // Waits without a timeout for traffic; the loop ends when the connection closes.
    while (dbus_connection_read_write(c, -1)) {
        while (DBusMessage* m = dbus_connection_pop_message(c)) {
            handle(c, m);
            dbus_message_unref(m);
        }
    }
    return 0;
}
