#pragma once

#include "OculantPlatform/Foundation/Log.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace oculant {

// The registration of the application as a program started at login.
//
// Real implementation: `SystemLoginItemService`, an XDG autostart entry. No stand-in: every
// desktop here reads autostart entries. Fake: `FakeLoginItems` in tests/support/FakeServices.h.
class LoginItemService {
  public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    virtual ~LoginItemService() = default;
    virtual Status status() const = 0;
    // Both throw std::exception with the failure's description.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
    // Where the user allows or refuses login items; nothing on a desktop that has no such place.
    virtual void openSystemSettings() = 0;
};

// The desktop's autostart entry "com.tarnquill.oculant.desktop" in $XDG_CONFIG_HOME/autostart
// (default ~/.config/autostart, from the environment the program's `main` read), starting
// `program` (the program's file as its `main` found it at start). Enabled while the entry is the
// one this service writes; an entry of any other content is not ours to call enabled. A path
// that no longer names a file (the program was removed) is never written.
class SystemLoginItemService final : public LoginItemService {
  public:
    // The entry's location for the user whose XDG_CONFIG_HOME and HOME `environment` holds.
    static std::filesystem::path defaultEntryPath(const UserEnvironment& environment);
    SystemLoginItemService(std::filesystem::path entry, std::filesystem::path program);
    // For that user, starting `program`.
    static std::unique_ptr<SystemLoginItemService> current(const UserEnvironment& environment,
                                                           std::filesystem::path program);

    // The entry's text. The session reads its Exec= line as a command line, so the program's path
    // is one quoted argument there; a path with a line break cannot be written and throws.
    static std::string entryText(const std::filesystem::path& program);

    Status status() const override;
    void registerItem() override;
    void unregisterItem() override;
    void openSystemSettings() override {}

  private:
    std::filesystem::path m_entry;
    std::filesystem::path m_program;
};

// Launch at login as the settings window turns it on and off. Main thread only. Whether it is on
// is always read from the service.
class LoginItem {
  public:
    explicit LoginItem(std::unique_ptr<LoginItemService> service) : m_service(std::move(service)) {}

    void toggle();
    const LoginItemService& service() const { return *m_service; }
    const std::optional<std::string>& lastError() const { return m_lastError; }

  private:
    bool attempt(const char* operation, void (LoginItemService::*change)());

    std::unique_ptr<LoginItemService> m_service;
    std::optional<std::string> m_lastError;
    Log m_log{"App"};
};

} // namespace oculant
