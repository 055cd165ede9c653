#pragma once

// What the fake services of this folder share: their record file and their connection.

#include <dbus/dbus.h>

#include <cstdio>
#include <string>

namespace oculant::fake {

// The options every fake takes: --address A --record FILE --ready FILE.
struct CommonOptions {
    std::string address, record, ready;

    // Takes `option` when it is one of the three.
    bool take(const std::string& option, const std::string& value) {
        if (option == "--address")
            address = value;
        else if (option == "--record")
            record = value;
        else if (option == "--ready")
            ready = value;
        else
            return false;
        return true;
    }
};

// Appends one line to the record file (opened for each line, so a test reads whole lines).
inline void appendRecord(const std::string& path, const std::string& line) {
    FILE* file = std::fopen(path.c_str(), "a");
    if (!file)
        return;
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
}

// A private connection to the bus at `address`, registered; nothing (with a line on standard
// error naming `program`) when there is no such bus.
inline DBusConnection* connectToBus(const std::string& address, const char* program) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* c = dbus_connection_open_private(address.c_str(), &error);
    if (!c || !dbus_bus_register(c, &error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.message ? error.message : "no bus");
        dbus_error_free(&error);
        return nullptr;
    }
    return c;
}

// Creates the file that tells the test the service is ready.
inline void signalReady(const std::string& path) {
    if (FILE* file = std::fopen(path.c_str(), "w"))
        std::fclose(file);
}

} // namespace oculant::fake
