#pragma once

#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace oculant::test {

// Where the command-line tool stands in an installed copy, and in one that has since moved.
inline const std::filesystem::path bundledTool = "/Applications/Oculant.app/Contents/MacOS/oculant";
inline const std::filesystem::path movedTool = "/Users/me/Downloads/Oculant.app/Contents/MacOS/oculant";

// What `action` throws: an InputError's text, "<file>" for a FileError, "<json>" for a
// JSONDecodeError, or "" when it throws nothing.
template <typename Action> std::string failure(Action&& action) {
    try {
        action();
    } catch (const InputError& error) {
        return error.text();
    } catch (const FileError&) {
        return "<file>";
    } catch (const JSONDecodeError&) {
        return "<json>";
    }
    return "";
}

// A temporary home folder for the hook installers, and HOME pointed at it for what they start.
struct AgentHookHome {
    TempDir home;
    ScopedEnvironment environment;

    AgentHookHome() { environment.set("HOME", home.path().string()); }

    // The backups "<prefix>-<UUID>.backup" in `folder`, sorted by name.
    static std::vector<std::filesystem::path> backups(const std::filesystem::path& folder, const std::string& prefix) {
        std::vector<std::filesystem::path> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const auto name = entry.path().filename().string();
            // "<prefix>-" + 36 characters of UUID + ".backup"
            if (name.starts_with(prefix + "-") && name.ends_with(".backup") &&
                name.size() == prefix.size() + 1 + 36 + 7)
                found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // Whether `folder` still holds a temporary file of an atomic write.
    static bool holdsTemporaryFiles(const std::filesystem::path& folder) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (isAtomicWriteTemporaryName(entry.path().filename().string()))
                return true;
        return false;
    }
};

} // namespace oculant::test
