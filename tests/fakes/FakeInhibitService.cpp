// A stand-in for logind and the desktop's inhibitor services on a private bus, for the tests of
// the system power locks. It owns the names it is told to serve, answers their Inhibit and
// release calls, and appends one line per event to the record file:
//   login1 Inhibit <what> <who> <mode> <n> <why>      login1 closed <n>   (our pipe end saw EOF)
//   <service> Inhibit <flags or -> <n> <reason>       <service> released <n>
//   <service> dropped <n>                              (the caller left the bus while holding it)
//   <service> refused                                  (told to refuse with AccessDenied)
// Services: login1, portal, gnome, powermanagement, screensaver.
// Usage: FakeInhibitService --address A --record FILE --ready FILE [--serve S]... [--refuse S]...
//        [--inhibitor 'what|who|why|mode|uid|pid']...
#include "FakeBus.h"

#include <dbus/dbus.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One service the fake can serve: the key used in `--serve`, `--refuse` and the record lines, the
// bus name it requests at start, and the object path and interface a call must name to reach it.
struct Service {
    const char* key;
    const char* busName;
    const char* path;
    const char* interface;
};

// The fixed set of services; `serviceAt` searches it in this order, and `main` requests the bus
// names of the served keys in this order.
const Service services[] = {
    {"login1", "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager"},
    {"portal", "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Inhibit"},
    {"gnome", "org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager"},
    {"powermanagement", "org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
     "org.freedesktop.PowerManagement.Inhibit"},
    {"screensaver", "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
};

// One granted inhibitor, kept in `held` under its number. `sender` is the caller's unique bus
// name, matched against NameOwnerChanged to notice it leaving; `what`, `who`, `why`, `mode` and
// `pid` are filled only for login1, which reports them back through ListInhibitors.
struct Held {
    std::string service;
    std::string sender;
    int pipeEnd = -1; // login1: our end of the descriptor handed out
    std::string what, who, why, mode;
    unsigned pid = 0;
};

// One entry of ListInhibitors' a(ssssuu) answer, either scripted from `--inhibitor` or built from
// a live login1 lock with uid 0.
struct Row {
    std::string what, who, why, mode;
    unsigned uid = 0, pid = 0;
};

// Process-wide state: `main` sets the path and the three option lists once; `held` and
// `nextNumber` change with each Inhibit and release.
std::string recordPath;
std::set<std::string> served, refused;
std::vector<Row> scripted;
std::map<unsigned, Held> held;
// One counter shared by every service, so numbers are unique across the process and never reused:
// a login1 Inhibit followed by a gnome one gets 1, then 2, even after 1 is released.
unsigned nextNumber = 1;

void record(const std::string& line) {
    oculant::fake::appendRecord(recordPath, line);
}

// Only a served service whose path matches exactly; a null `interface` accepts any interface,
// which Introspect and Properties.Get need because they arrive on standard interfaces. A null path
// never matches.
const Service* serviceAt(const char* path, const char* interface) {
    for (const Service& s : services) {
        if (served.count(s.key) && path && std::strcmp(path, s.path) == 0 &&
            (!interface || std::strcmp(interface, s.interface) == 0))
            return &s;
    }
    return nullptr;
}

// Answers `m` with the named error; the caller still owns `m`.
void replyError(DBusConnection* c, DBusMessage* m, const char* name, const char* text) {
    DBusMessage* reply = dbus_message_new_error(m, name, text);
    dbus_connection_send(c, reply, nullptr);
    dbus_message_unref(reply);
}

// Asks the bus daemon which process owns `sender`, blocking up to 2000 ms and stalling the main
// loop meanwhile; 0 when there is no reply or it carries no uint32.
unsigned callerPID(DBusConnection* c, const char* sender) {
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "GetConnectionUnixProcessID");
    dbus_message_append_args(call, DBUS_TYPE_STRING, &sender, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(c, call, 2000, &error);
    dbus_message_unref(call);
    dbus_uint32_t pid = 0;
    if (reply) {
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &pid, DBUS_TYPE_INVALID);
        dbus_message_unref(reply);
    }
    dbus_error_free(&error);
    return pid;
}

// Writes one (ssssuu) struct into an array already opened by the caller, fields in the order what,
// who, why, mode, uid, pid.
void appendRow(DBusMessageIter& array, const Row& row) {
    DBusMessageIter entry;
    dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &entry);
    for (const std::string* text : {&row.what, &row.who, &row.why, &row.mode}) {
        const char* value = text->c_str();
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &value);
    }
    dbus_uint32_t uid = row.uid, pid = row.pid;
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_UINT32, &uid);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_UINT32, &pid);
    dbus_message_iter_close_container(&array, &entry);
}

// The reason argument of each service's Inhibit, and its flags where it has them.
std::string inhibitLine(const Service& s, DBusMessage* m, unsigned number, Held& lock) {
    // Walks every top-level argument in order: strings are collected; a uint32 becomes the flags
    // only once a string has come before it (any uint32 for the portal), so the last such one
    // wins, e.g. arguments (s, u, s, u) record the second u.
    DBusMessageIter iter;
    dbus_message_iter_init(m, &iter);
    std::vector<std::string> texts;
    std::string flags = "-";
    std::string reason;
    for (int type; (type = dbus_message_iter_get_arg_type(&iter)) != DBUS_TYPE_INVALID; dbus_message_iter_next(&iter)) {
        if (type == DBUS_TYPE_STRING) {
            const char* text = nullptr;
            dbus_message_iter_get_basic(&iter, &text);
            texts.push_back(text);
        } else if (type == DBUS_TYPE_UINT32) {
            dbus_uint32_t value = 0;
            dbus_message_iter_get_basic(&iter, &value);
            if (std::string(s.key) == "portal" || !texts.empty())
                flags = std::to_string(value);
        } else if (type == DBUS_TYPE_ARRAY) { // the portal's options: {"reason": <s>}
            DBusMessageIter entries;
            dbus_message_iter_recurse(&iter, &entries);
            // Only a "reason" entry whose variant holds a string is kept; other keys and value
            // types are skipped.
            for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&entries)) {
                DBusMessageIter entry, variant;
                dbus_message_iter_recurse(&entries, &entry);
                const char* key = nullptr;
                dbus_message_iter_get_basic(&entry, &key);
                dbus_message_iter_next(&entry);
                dbus_message_iter_recurse(&entry, &variant);
                if (std::strcmp(key, "reason") == 0 && dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRING) {
                    const char* text = nullptr;
                    dbus_message_iter_get_basic(&variant, &text);
                    reason = text;
                }
            }
        }
    }
    const std::string key = s.key;
    // A login1 call with exactly four strings fills the lock and is recorded as what, who, mode,
    // number, why, with `why` last so it may contain spaces; any other count falls through to the
    // generic line below with empty lock fields.
    if (key == "login1" && texts.size() == 4) {
        lock.what = texts[0];
        lock.who = texts[1];
        lock.why = texts[2];
        lock.mode = texts[3];
        return "login1 Inhibit " + texts[0] + " " + texts[1] + " " + texts[3] + " " + std::to_string(number) + " " +
               texts[2];
    }
    // For these three services the second of exactly two strings is the reason; other counts leave
    // it empty, and the portal's reason comes only from its options.
    if (key == "gnome" && texts.size() == 2)
        reason = texts[1];
    else if ((key == "powermanagement" || key == "screensaver") && texts.size() == 2)
        reason = texts[1];
    return key + " Inhibit " + flags + " " + std::to_string(number) + " " + reason;
}

void handleInhibit(DBusConnection* c, DBusMessage* m, const Service& s) {
    // A refused service draws no number and keeps nothing.
    if (refused.count(s.key)) {
        record(std::string(s.key) + " refused"); // before the answer, as below
        replyError(c, m, DBUS_ERROR_ACCESS_DENIED, "Refused by the test");
        return;
    }
    // The number is drawn here, but the lock enters `held` only once its answer has been sent.
    const unsigned number = nextNumber++;
    Held lock;
    lock.service = s.key;
    lock.sender = dbus_message_get_sender(m);
    const std::string line = inhibitLine(s, m, number, lock);
    record(line); // before the answer: a caller that has its answer finds the event written
    DBusMessage* reply = dbus_message_new_method_return(m);
    const std::string key = s.key;
    if (key == "login1") {
        int ends[2];
        // The caller receives the write end; the read end stays here so the main loop can see EOF
        // once every copy of the write end is closed.
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            replyError(c, m, DBUS_ERROR_FAILED, "no pipe");
            dbus_message_unref(reply);
            return;
        }
        lock.pipeEnd = ends[0];
        lock.pid = callerPID(c, lock.sender.c_str());
        dbus_message_append_args(reply, DBUS_TYPE_UNIX_FD, &ends[1], DBUS_TYPE_INVALID);
        dbus_connection_send(c, reply, nullptr);
        // Flushing sends the message before the local write end is closed below.
        dbus_connection_flush(c);
        ::close(ends[1]); // the message carried its own copy
    } else if (key == "portal") {
        // The portal's handle is a request path ending in "/t<number>"; Request.Close parses the
        // number back out of it.
        const std::string path = "/org/freedesktop/portal/desktop/request/1/t" + std::to_string(number);
        const char* value = path.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &value, DBUS_TYPE_INVALID);
        dbus_connection_send(c, reply, nullptr);
    } else {
        // The remaining services answer with the number as a cookie, which their Uninhibit call
        // sends back.
        dbus_uint32_t cookie = number;
        dbus_message_append_args(reply, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
        dbus_connection_send(c, reply, nullptr);
    }
    dbus_message_unref(reply);
    held[number] = lock;
}

// A release must name both the number and the service that granted it, so a gnome cookie cannot
// end a portal lock; an unknown pair gets InvalidArgs and writes no record line.
void releaseNumber(DBusConnection* c, DBusMessage* m, const std::string& service, unsigned number) {
    const auto it = held.find(number);
    if (it == held.end() || it->second.service != service) {
        replyError(c, m, DBUS_ERROR_INVALID_ARGS, "No such inhibitor");
        return;
    }
    held.erase(it);
    record(service + " released " + std::to_string(number)); // before the answer
    DBusMessage* reply = dbus_message_new_method_return(m);
    dbus_connection_send(c, reply, nullptr);
    dbus_message_unref(reply);
}

// Dispatch order: NameOwnerChanged, then any non-call is ignored, then Introspect, the portal's
// Properties.Get, Request.Close, and last the calls on a served service's own interface.
void handle(DBusConnection* c, DBusMessage* m) {
    if (dbus_message_is_signal(m, "org.freedesktop.DBus", "NameOwnerChanged")) {
        const char *name = nullptr, *from = nullptr, *to = nullptr;
        dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &from, DBUS_TYPE_STRING, &to,
                              DBUS_TYPE_INVALID);
        // An empty new owner means the name left the bus; its non-login1 locks are dropped, while
        // login1 locks end only when their pipe reports EOF in the main loop.
        if (name && to && *to == '\0') {
            for (auto it = held.begin(); it != held.end();) {
                if (it->second.sender == name && it->second.service != "login1") {
                    record(it->second.service + " dropped " + std::to_string(it->first));
                    it = held.erase(it);
                } else {
                    ++it;
                }
            }
        }
        return;
    }
    // Replies, errors and other signals get no answer.
    if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return;
    const char* path = dbus_message_get_path(m);
    const char* member = dbus_message_get_member(m);
    // Introspect is answered on every path; the interface element appears only when the path
    // belongs to a served service.
    if (dbus_message_is_method_call(m, "org.freedesktop.DBus.Introspectable", "Introspect")) {
        const Service* s = serviceAt(path, nullptr);
        std::string xml = "<node>";
        if (s)
            xml += std::string("<interface name=\"") + s->interface + "\"></interface>";
        xml += "</node>";
        const char* value = xml.c_str();
        DBusMessage* reply = dbus_message_new_method_return(m);
        dbus_message_append_args(reply, DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID);
        dbus_connection_send(c, reply, nullptr);
        dbus_message_unref(reply);
        return;
    }
    // Any property asked on the portal's path gets a variant holding uint32 3, whatever its name.
    if (dbus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Get") && serviceAt(path, nullptr) &&
        std::string(serviceAt(path, nullptr)->key) == "portal") {
        DBusMessage* reply = dbus_message_new_method_return(m);
        DBusMessageIter iter, variant;
        dbus_message_iter_init_append(reply, &iter);
        dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "u", &variant);
        dbus_uint32_t version = 3;
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &version);
        dbus_message_iter_close_container(&iter, &variant);
        dbus_connection_send(c, reply, nullptr);
        dbus_message_unref(reply);
        return;
    }
    // Accepted on any path. The number follows the last "/t"; with no "/t", or no digits after it,
    // the number is 0, which no lock has since numbers start at 1, so the release fails with
    // InvalidArgs.
    if (dbus_message_is_method_call(m, "org.freedesktop.portal.Request", "Close")) {
        const std::string p = path ? path : "";
        const auto slash = p.rfind("/t");
        const unsigned number = slash == std::string::npos ? 0 : static_cast<unsigned>(std::atoi(p.c_str() + slash + 2));
        releaseNumber(c, m, "portal", number);
        return;
    }
    // Everything else needs a served path together with that service's exact interface; otherwise
    // UnknownMethod.
    const Service* s = serviceAt(path, dbus_message_get_interface(m));
    if (!s || !member) {
        replyError(c, m, DBUS_ERROR_UNKNOWN_METHOD, "Unknown method");
        return;
    }
    const std::string method = member;
    if (method == "Inhibit") {
        handleInhibit(c, m, *s);
    } else if (method == "Uninhibit" || method == "UnInhibit") {
        dbus_uint32_t cookie = 0;
        dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
        releaseNumber(c, m, s->key, cookie);
    } else if (method == "ListInhibitors" && std::string(s->key) == "login1") {
        DBusMessage* reply = dbus_message_new_method_return(m);
        DBusMessageIter iter, array;
        dbus_message_iter_init_append(reply, &iter);
        dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "(ssssuu)", &array);
        for (const Row& row : scripted)
            appendRow(array, row);
        for (const auto& [number, lock] : held) {
            if (lock.service == "login1")
                appendRow(array, Row{lock.what, lock.who, lock.why, lock.mode, 0, lock.pid});
        }
        dbus_message_iter_close_container(&iter, &array);
        dbus_connection_send(c, reply, nullptr);
        dbus_message_unref(reply);
    } else {
        replyError(c, m, DBUS_ERROR_UNKNOWN_METHOD, "Unknown method");
    }
}

// Splits on every separator; a final empty field is dropped, so "a|b|" gives two parts while
// "a||b" gives three with an empty middle.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);)
        parts.push_back(part);
    return parts;
}

} // namespace

int main(int argc, char** argv) {
    oculant::fake::CommonOptions common;
    // Arguments are read in pairs; an unknown option is skipped with its value, and a trailing
    // unpaired argument is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (common.take(option, value))
            continue;
        if (option == "--serve")
            served.insert(value);
        else if (option == "--refuse")
            refused.insert(value);
        else if (option == "--inhibitor") {
            const auto f = split(value, '|');
            // Rows without exactly six fields are ignored; a non-numeric uid or pid makes
            // `std::stoul` throw, which ends the process.
            if (f.size() == 6)
                scripted.push_back(Row{f[0], f[1], f[2], f[3], static_cast<unsigned>(std::stoul(f[4])),
                                       static_cast<unsigned>(std::stoul(f[5]))});
        }
    }
    recordPath = common.record;
    DBusConnection* c = oculant::fake::connectToBus(common.address, "FakeInhibitService");
    if (!c)
        return 1;
    DBusError error;
    dbus_error_init(&error);
    for (const Service& s : services) {
        // Each served name must be owned outright, without queueing; otherwise the process exits
        // before the ready file exists.
        if (served.count(s.key) &&
            dbus_bus_request_name(c, s.busName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
                DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            std::fprintf(stderr, "FakeInhibitService: could not own %s\n", s.busName);
            return 1;
        }
    }
    // This match is what delivers the NameOwnerChanged signals `handle` uses to drop locks; any
    // error from it or the name requests is discarded here.
    dbus_bus_add_match(c, "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged'", &error);
    dbus_error_free(&error);
    // Created only after every served name is owned and the match is in place.
    oculant::fake::signalReady(common.ready);

    // The 20 ms timeout lets the pipe scan below run even when the bus is quiet; the loop ends
    // when the connection closes.
    while (dbus_connection_read_write(c, 20)) {
        while (DBusMessage* m = dbus_connection_pop_message(c)) {
            handle(c, m);
            dbus_message_unref(m);
        }
        // Checks each login1 read end without waiting; a read of 0 bytes is EOF, recorded and
        // dropped, while a read data byte is consumed and the lock kept.
        for (auto it = held.begin(); it != held.end();) {
            Held& lock = it->second;
            if (lock.pipeEnd >= 0) {
                pollfd p{lock.pipeEnd, POLLIN, 0};
                char byte;
                if (::poll(&p, 1, 0) > 0 && ::read(lock.pipeEnd, &byte, 1) == 0) {
                    ::close(lock.pipeEnd);
                    record("login1 closed " + std::to_string(it->first));
                    it = held.erase(it);
                    continue;
                }
            }
            ++it;
        }
    }
    return 0;
}
