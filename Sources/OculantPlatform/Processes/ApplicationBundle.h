#pragma once

#include "OculantPlatform/Foundation/JSON.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace oculant {

// An application bundle as the build lays out Oculant.app: the programs in Contents/MacOS/ and
// the information keys in Contents/Info.json (the stand-in for the bundle's information list).
class ApplicationBundle {
public:
    // Info.json holds a handful of keys; anything beyond this is not read.
    static constexpr std::size_t maximumInfoBytes = 64 * 1024;

    explicit ApplicationBundle(std::filesystem::path contents) : m_contents(std::move(contents)) {}

    // The bundle whose Contents/MacOS/ folder holds `executable` (a path with links already
    // resolved, such as /proc/<pid>/exe gives), or nothing for a program outside such a folder.
    static std::optional<ApplicationBundle> containing(const std::filesystem::path& executable);
    // The bundle of this process's own executable (/proc/self/exe), or nothing.
    static std::optional<ApplicationBundle> main();

    // The bundle's Contents/ folder.
    const std::filesystem::path& contents() const { return m_contents; }

    // The key "identifier" of Info.json ("com.tarnquill.oculant"); nothing when the file is
    // missing, unreadable, larger than maximumInfoBytes, not a JSON object, or the value is not
    // text.
    std::optional<std::string> identifier() const;
    // Every key of Info.json; an empty object when the file is missing, unreadable, larger
    // than maximumInfoBytes or not a JSON object.
    JSON info() const;

private:
    std::filesystem::path m_contents;
};

} // namespace oculant
