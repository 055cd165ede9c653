/*
 * Keeps the application's launch-at-login state as an XDG autostart file and flips it on request.
 * SystemLoginItemService derives the entry's path from the user's environment, writes exactly the
 * text entryText produces, and reports enabled only when the file on disk equals that text;
 * removing the file turns it off. LoginItem reads the status anew on each toggle, chooses
 * unregister, register or the settings page from it, and turns any exception from a change into a
 * stored message and a log line.
 */
#include "OculantServices/Shell/LoginItem.h"

#include "OculantServices/Shell/DesktopEntry.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/UserDataFolder.h"

#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace oculant {

namespace {

// What the entry may hold at most; ours is a few hundred bytes.
constexpr std::size_t maximumEntryBytes = 64 * 1024;

} // namespace

std::filesystem::path SystemLoginItemService::defaultEntryPath(const UserEnvironment& environment) {
    // Without an absolute XDG_CONFIG_HOME the entry goes in the home folder's .config, and
    // without a home folder of the user's own in "/", never under the working directory.
    const auto& config = environment.configHome;
    std::filesystem::path base;
    // A relative XDG_CONFIG_HOME would resolve against the working directory, so it is ignored.
    // For example, "/x/cfg" gives "/x/cfg/autostart/" plus DesktopEntry::name.
    if (config && std::filesystem::path(*config).is_absolute())
        base = *config;
    else
        base = homeDirectory(environment).value_or("/") / ".config";
    return base / "autostart" / DesktopEntry::name;
}

SystemLoginItemService::SystemLoginItemService(std::filesystem::path entry, std::filesystem::path program)
    : m_entry(std::move(entry)), m_program(std::move(program)) {}

std::unique_ptr<SystemLoginItemService> SystemLoginItemService::current(const UserEnvironment& environment,
                                                                        std::filesystem::path program) {
    return std::make_unique<SystemLoginItemService>(defaultEntryPath(environment), std::move(program));
}

std::string SystemLoginItemService::entryText(const std::filesystem::path& program) {
    // status compares the file against this exact text, so any change here makes entries written
    // earlier read as notRegistered until they are registered again.
    return "[Desktop Entry]\nType=Application\nName=Oculant\nExec=" + DesktopEntry::exec(program) +
           "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

LoginItemService::Status SystemLoginItemService::status() const {
    // toggle treats notFound like notRegistered and calls registerItem, whose exception for the
    // empty path becomes lastError.
    if (m_program.empty())
        return Status::notFound;
    try {
        // An empty result and a thrown exception both count as notRegistered. This includes
        // entryText throwing for a path it cannot write, so status itself never throws.
        const auto text = readBoundedFile(m_entry, maximumEntryBytes);
        return text && *text == entryText(m_program) ? Status::enabled : Status::notRegistered;
    } catch (const std::exception&) {
        return Status::notRegistered;
    }
}

void SystemLoginItemService::registerItem() {
    if (m_program.empty())
        throw std::runtime_error("The application's own path couldn't be found.");
    // The next login must start something: a program file removed since this run began is not.
    std::error_code error;
    // With an error_code, a failed lookup returns false instead of throwing, and it gets the same
    // message as a missing file.
    if (!std::filesystem::is_regular_file(m_program, error))
        throw std::runtime_error("Oculant's program is no longer at " + m_program.string() + ".");
    writeFileAtomically(m_entry, entryText(m_program));
}

void SystemLoginItemService::unregisterItem() {
    std::error_code error;
    // remove returns false with no error when the file is already gone, so unregistering twice
    // succeeds; only a real failure throws.
    if (!std::filesystem::remove(m_entry, error) && error)
        throw std::filesystem::filesystem_error("Couldn't remove the autostart entry", m_entry, error);
}

// Calls either change through a member pointer so both share one error path. The return value
// tells whether the change ran without throwing.
bool LoginItem::attempt(const char* operation, void (LoginItemService::*change)()) {
    try {
        ((*m_service).*change)();
        return true;
    } catch (const std::exception& error) {
        m_lastError = std::string("Couldn\u2019t update launch at login: ") + error.what();
        m_log.error("login item {} failed: {}", operation, error.what());
        return false;
    }
}

void LoginItem::toggle() {
    // Cleared first so lastError describes only this toggle.
    m_lastError.reset();
    switch (m_service->status()) {
    case LoginItemService::Status::enabled:
        attempt("unregister", &LoginItemService::unregisterItem);
        return;
    case LoginItemService::Status::requiresApproval:
        m_service->openSystemSettings();
        return;
    case LoginItemService::Status::notRegistered:
    case LoginItemService::Status::notFound:
        attempt("register", &LoginItemService::registerItem);
        // Status is read again whether or not registration succeeded. SystemLoginItemService never
        // reports requiresApproval, so this only acts for other services.
        if (m_service->status() == LoginItemService::Status::requiresApproval)
            m_service->openSystemSettings();
        return;
    }
}

} // namespace oculant
