#pragma once

#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

struct DBusConnection;

namespace oculant {

class DBusLibrary;

// A bus error as the bus or a service reported it, with the short reason we show for it.
struct BusError {
    std::string name;    // "org.freedesktop.DBus.Error.AccessDenied", ...
    std::string message; // the sender's own text

    // "no bus", "name not owned", "permission refused", "unknown interface", "no reply", or
    // the error's name for anything else.
    std::string reason() const;
};

// One value of a reply: text for strings, object paths and signatures; `number` for integers
// and Booleans; an owned, close-on-exec descriptor for a UNIX_FD; `items` for arrays, structs,
// dictionary entries and variants.
struct BusValue {
    char type = 0; // the D-Bus type code
    std::string text;
    std::int64_t number = 0;
    FileDescriptor descriptor;
    std::vector<BusValue> items;
};

// The arguments a call carries: strings, 32-bit unsigned integers and a{sv} of string values.
using BusStringOptions = std::map<std::string, std::string>;
using BusArgument = std::variant<std::string, std::uint32_t, BusStringOptions>;

struct BusCall {
    std::string destination;
    std::string path;
    std::string interface;
    std::string method;
    std::vector<BusArgument> arguments;
};

// A private connection to one bus, for the thread that opened it. Every step is bounded by the
// timeout given at opening: the authentication and registration ("Hello") and every call, so
// a bus that never answers costs one timeout, never a stall. Everything a peer took for this
// connection (inhibitors, cookies, requests) ends when it closes.
class BusConnection {
  public:
    // Only "unix:" addresses (a path, an abstract name or a runtime directory): no address may
    // make us start a program or reach another machine.
    static bool isLocalAddress(const std::string& address);

    // The connection, or nullptr with the short reason in `failure`.
    static std::unique_ptr<BusConnection> open(const std::string& address, std::chrono::milliseconds timeout,
                                               std::string& failure);
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    bool isConnected() const;

    // The reply's arguments, or the error.
    std::variant<std::vector<BusValue>, BusError> call(const BusCall& call) const;

  private:
    BusConnection(const DBusLibrary& library, DBusConnection* connection, std::chrono::milliseconds timeout)
        : m_library(library), m_connection(connection), m_timeout(timeout) {}

    const DBusLibrary& m_library;
    DBusConnection* m_connection;
    std::chrono::milliseconds m_timeout;
};

} // namespace oculant
