#include "OculantPlatform/PowerManagement/DBusLibrary.h"

#include <dlfcn.h>
#include <memory>

namespace oculant {

namespace {

struct Loaded {
    std::unique_ptr<DBusLibrary> library;
    std::string failure;
};

template <typename Function> bool resolve(void* handle, const char* name, Function& slot, std::string& failure) {
    slot = reinterpret_cast<Function>(::dlsym(handle, name));
    if (!slot && failure.empty()) {
        // Appended in place: GCC 12 warns falsely on a short temporary moved into it.
        failure.assign("libdbus-1 lacks ");
        failure.append(name);
    }
    return slot != nullptr;
}

} // namespace

const DBusLibrary* DBusLibrary::shared(std::string* failure) {
    // Never destroyed: the process-wide inhibitors (a static as well, made before the library
    // is first needed) release their locks through it while static objects are torn down.
    static const Loaded& loaded = *new Loaded([] {
        Loaded result;
        // Kept open for the life of the process: connections and locks outlive any one caller.
        void* handle = ::dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = ::dlerror();
            result.failure = std::string("libdbus-1 could not be loaded (") + (reason ? reason : "unknown") + ")";
            return result;
        }
        std::unique_ptr<DBusLibrary> library(new DBusLibrary);
        std::string missing;
        auto& l = *library;
        resolve(handle, "dbus_error_init", l.errorInit, missing);
        resolve(handle, "dbus_error_free", l.errorFree, missing);
        resolve(handle, "dbus_connection_open_private", l.connectionOpenPrivate, missing);
        resolve(handle, "dbus_connection_close", l.connectionClose, missing);
        resolve(handle, "dbus_connection_unref", l.connectionUnref, missing);
        resolve(handle, "dbus_connection_set_exit_on_disconnect", l.connectionSetExitOnDisconnect, missing);
        resolve(handle, "dbus_connection_send_with_reply_and_block", l.connectionSendWithReplyAndBlock, missing);
        resolve(handle, "dbus_connection_get_is_connected", l.connectionGetIsConnected, missing);
        resolve(handle, "dbus_connection_get_is_authenticated", l.connectionGetIsAuthenticated, missing);
        resolve(handle, "dbus_connection_read_write", l.connectionReadWrite, missing);
        resolve(handle, "dbus_message_new_method_call", l.messageNewMethodCall, missing);
        resolve(handle, "dbus_message_unref", l.messageUnref, missing);
        resolve(handle, "dbus_message_iter_init", l.iterInit, missing);
        resolve(handle, "dbus_message_iter_init_append", l.iterInitAppend, missing);
        resolve(handle, "dbus_message_iter_append_basic", l.iterAppendBasic, missing);
        resolve(handle, "dbus_message_iter_open_container", l.iterOpenContainer, missing);
        resolve(handle, "dbus_message_iter_close_container", l.iterCloseContainer, missing);
        resolve(handle, "dbus_message_iter_get_arg_type", l.iterGetArgType, missing);
        resolve(handle, "dbus_message_iter_get_basic", l.iterGetBasic, missing);
        resolve(handle, "dbus_message_iter_next", l.iterNext, missing);
        resolve(handle, "dbus_message_iter_recurse", l.iterRecurse, missing);
        resolve(handle, "dbus_threads_init_default", l.threadsInitDefault, missing);
        if (!missing.empty()) {
            result.failure = missing;
            return result;
        }
        // Connections are used from more than one thread of the process (each its own).
        if (!l.threadsInitDefault()) {
            result.failure = "libdbus-1 could not set up its locks";
            return result;
        }
        result.library = std::move(library);
        return result;
    }());
    if (!loaded.library && failure)
        *failure = loaded.failure;
    return loaded.library.get();
}

} // namespace oculant
