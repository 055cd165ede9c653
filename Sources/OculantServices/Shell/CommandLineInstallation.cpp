/*
 * Works out where the command-line tool sits in the application bundle and where its link goes
 * under the user's home, then creates or removes that link. current() and forApplication() build
 * the two paths. install() and remove() both ask isInstalled() first, then use lstat to treat any
 * other entry, a dangling link included, as foreign. Refusals throw InputError with a sentence for
 * the user, and successes return one.
 */
#include "OculantServices/Shell/CommandLineInstallation.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/UserDataFolder.h"
#include "OculantPlatform/Processes/ApplicationBundle.h"

#include <sys/stat.h>
#include <unistd.h>

namespace oculant {

namespace {

std::string foreignEntry(const std::filesystem::path& link) {
    return "A different command already exists at " + link.string() + ". It was left unchanged.";
}

// Anything at the path, a dangling symbolic link included.
bool somethingAt(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

CommandLineInstallation CommandLineInstallation::current(const UserEnvironment& environment,
                                                        const std::filesystem::path& program) {
    // contents() is taken to be the bundle's Contents folder, so its parent is the ".app" folder
    // that forApplication expects.
    if (const auto bundle = ApplicationBundle::containing(program))
        return forApplication(bundle->contents().parent_path(), environment);
    // Outside a bundle the link location still follows the home folder, but the source is cleared,
    // so install() refuses with the not-available message.
    CommandLineInstallation installation = forApplication({}, environment);
    installation.source.clear();
    return installation;
}

CommandLineInstallation CommandLineInstallation::forApplication(const std::filesystem::path& app,
                                                                const UserEnvironment& environment) {
    CommandLineInstallation installation;
    installation.source = app / "Contents" / "MacOS" / "oculant";
    // Without a home folder of the user's own (neither HOME nor an account entry gives an
    // absolute one) the link is not put under the working directory: "/" stands for it, where
    // a user cannot write, so installing says why it failed.
    installation.directory = homeDirectory(environment).value_or("/") / ".local" / "bin";
    return installation;
}

bool CommandLineInstallation::isInstalled() const {
    std::error_code error;
    // symlink_status does not follow the link, so a link to a missing file still counts; any error
    // reads as not installed.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(link(), error)) || error)
        return false;
    const auto target = std::filesystem::read_symlink(link(), error);
    // The targets are compared as text, so a link that reaches the same file through another
    // spelling is not ours and is left alone.
    return !error && target.string() == source.string();
}

std::string CommandLineInstallation::install() const {
    struct stat info {};
    // stat follows links, so the source must resolve to a regular file that the user can execute.
    if (source.empty() || ::stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(source.c_str(), X_OK) != 0)
        throw InputError("The command line tool isn't available in this copy of Oculant.");
    // This must come before the foreign-entry test, or our own link would be refused as foreign.
    if (isInstalled())
        return "The command line tool is already installed.";
    if (somethingAt(link()))
        throw InputError(foreignEntry(link()));
    // This does nothing when the folder exists; failures throw filesystem_error.
    std::filesystem::create_directories(directory);
    std::filesystem::create_symlink(source, link());
    return "Installed the command line tool at " + link().string() + ".";
}

std::string CommandLineInstallation::remove() const {
    if (isInstalled()) {
        std::filesystem::remove(link());
        return "Removed the command line tool from " + link().string() + ".";
    }
    if (!somethingAt(link()))
        return "The command line tool isn't installed at " + link().string() + ".";
    throw InputError(foreignEntry(link()));
}

} // namespace oculant
