#pragma once

#include <dbus/dbus.h>

#include <string>

namespace oculant {

// libdbus-1, loaded with dlopen on first need and never linked, so that a program that does not
// talk to a bus never maps it (nor the libraries it pulls in). Only the types come from the
// headers; every function used is resolved here.
class DBusLibrary {
  public:
    // The loaded library, or nullptr with the reason in `failure`. Loaded once per process.
    static const DBusLibrary* shared(std::string* failure = nullptr);

    decltype(&::dbus_error_init) errorInit = nullptr;
    decltype(&::dbus_error_free) errorFree = nullptr;
    decltype(&::dbus_connection_open_private) connectionOpenPrivate = nullptr;
    decltype(&::dbus_connection_close) connectionClose = nullptr;
    decltype(&::dbus_connection_unref) connectionUnref = nullptr;
    decltype(&::dbus_connection_set_exit_on_disconnect) connectionSetExitOnDisconnect = nullptr;
    decltype(&::dbus_connection_send_with_reply_and_block) connectionSendWithReplyAndBlock = nullptr;
    decltype(&::dbus_connection_get_is_connected) connectionGetIsConnected = nullptr;
    decltype(&::dbus_connection_get_is_authenticated) connectionGetIsAuthenticated = nullptr;
    decltype(&::dbus_connection_read_write) connectionReadWrite = nullptr;
    decltype(&::dbus_message_new_method_call) messageNewMethodCall = nullptr;
    decltype(&::dbus_message_unref) messageUnref = nullptr;
    decltype(&::dbus_message_iter_init) iterInit = nullptr;
    decltype(&::dbus_message_iter_init_append) iterInitAppend = nullptr;
    decltype(&::dbus_message_iter_append_basic) iterAppendBasic = nullptr;
    decltype(&::dbus_message_iter_open_container) iterOpenContainer = nullptr;
    decltype(&::dbus_message_iter_close_container) iterCloseContainer = nullptr;
    decltype(&::dbus_message_iter_get_arg_type) iterGetArgType = nullptr;
    decltype(&::dbus_message_iter_get_basic) iterGetBasic = nullptr;
    decltype(&::dbus_message_iter_next) iterNext = nullptr;
    decltype(&::dbus_message_iter_recurse) iterRecurse = nullptr;
    decltype(&::dbus_threads_init_default) threadsInitDefault = nullptr;

  private:
    DBusLibrary() = default;
};

} // namespace oculant
