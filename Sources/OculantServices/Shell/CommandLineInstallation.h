#pragma once

#include "OculantPlatform/Foundation/UserEnvironment.h"

#include <filesystem>
#include <string>

namespace oculant {

// The user's link ~/.local/bin/oculant to the command-line tool inside the application bundle.
// It never replaces or removes anything at that path that is not its own link.
struct CommandLineInstallation {
    // The tool to link to: <bundle>/Contents/MacOS/oculant.
    std::filesystem::path source;
    // The folder holding the link: <home>/.local/bin.
    std::filesystem::path directory;

    // For the home that `environment` names (HOME) and the bundle of `program` (the application's
    // file as its entry found it at start); the source is empty outside a bundle.
    static CommandLineInstallation current(const UserEnvironment& environment, const std::filesystem::path& program);
    // For the home that `environment` names and the bundle at `app` (the folder ending in ".app").
    static CommandLineInstallation forApplication(const std::filesystem::path& app, const UserEnvironment& environment);

    std::filesystem::path link() const { return directory / "oculant"; }
    // The link exists, is a symbolic link, and its stored target is `source` as text.
    bool isInstalled() const;
    // Each returns the sentence to show. Refusals throw InputError; file-system failures pass
    // through as std::filesystem::filesystem_error.
    std::string install() const;
    std::string remove() const;
};

} // namespace oculant
