/*
 * Decides whether the desktop icon theme can supply every sidebar picture. It walks the theme and
 * the themes it inherits breadth-first, reading each one's [Icon Theme] section for its picture
 * directories and parents. It then checks every requested name against those directories under
 * each search path. readThemeIndex feeds the walk and hasPicture the check, while trimmed and
 * commaList parse the index lines; the answer is the theme name only when the whole set is found.
 */
#include "OculantUI/Settings/SidebarIcons.h"

#include "OculantPlatform/Foundation/Files.h"

#include <algorithm>
#include <array>
#include <set>
#include <sstream>
#include <string_view>

namespace oculant {

namespace {

// Seeded into the seen set, so hicolor is never read, even when a theme lists it under Inherits.
constexpr std::string_view fallbackTheme = "hicolor";
// One mebibyte (1024 × 1024 bytes), passed as the read limit for each index.theme.
constexpr std::size_t indexLimit = 1024 * 1024;
// Themes inherit in short chains; a longer one is taken as a loop.
constexpr std::size_t themeLimit = 16;

// Strips spaces, tabs and carriage returns from both ends; carriage returns matter because getline
// keeps them from CRLF files. Text made only of those characters, or empty text, gives an empty
// string. Example: " Adwaita\r" gives "Adwaita".
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Splits on commas, trimming each piece and dropping empty ones. The loop runs while start <= size
// so the piece after the last comma is read, and an npos from find is clamped to size. Example:
// "a, ,b," gives {"a", "b"}.
std::vector<std::string> commaList(std::string_view text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find(',', start), text.size());
        if (std::string item = trimmed(text.substr(start, end - start)); !item.empty())
            items.push_back(std::move(item));
        start = end + 1;
    }
    return items;
}

// What a theme's index.theme says: the directories its pictures are in and the themes it
// inherits.
struct ThemeIndex {
    std::vector<std::string> directories;
    std::vector<std::string> inherits;
};

// The [Icon Theme] section of the first index.theme of `theme` under the search paths.
std::optional<ThemeIndex> readThemeIndex(const std::string& theme, const std::vector<std::filesystem::path>& searchPaths) {
    // Search paths are tried in order, and the first whose index resolves and reads wins; later
    // paths are not looked at for this theme's index.
    for (const auto& base : searchPaths) {
        std::error_code error;
        // A theme folder or its index is often a link into another package's files.
        const auto index = std::filesystem::canonical(base / theme / "index.theme", error);
        // canonical fails for a missing file, so that search path is passed over.
        if (error)
            continue;
        const auto text = readBoundedFileQuietly(index, indexLimit);
        if (!text)
            continue;
        ThemeIndex read;
        std::istringstream lines(*text);
        std::string line;
        // Keys count only between the [Icon Theme] header and the next header; any other section
        // header switches this off again.
        bool inSection = false;
        while (std::getline(lines, line)) {
            const std::string entry = trimmed(line);
            if (entry.empty() || entry.front() == '#')
                continue;
            if (entry.front() == '[') {
                inSection = entry == "[Icon Theme]";
                continue;
            }
            const auto equals = entry.find('=');
            if (!inSection || equals == std::string::npos)
                continue;
            // Directories and ScaledDirectories are both appended in file order; a repeated
            // Inherits line replaces the earlier list instead of adding to it.
            const std::string key = trimmed(std::string_view(entry).substr(0, equals));
            const auto values = commaList(std::string_view(entry).substr(equals + 1));
            if (key == "Directories" || key == "ScaledDirectories")
                read.directories.insert(read.directories.end(), values.begin(), values.end());
            else if (key == "Inherits")
                read.inherits = values;
        }
        // A readable index with no [Icon Theme] section still returns an empty ThemeIndex, which
        // counts the theme as present.
        return read;
    }
    return std::nullopt;
}

// Tries every search path, then every directory, then every extension, and stops at the first
// regular file. The path is built from the theme name under each base, not from the canonical
// index location. Example: base B, directory 24x24/apps and name view try
// B/theme/24x24/apps/view.png, then view.svg, and so on.
bool hasPicture(const std::string& theme, const ThemeIndex& index, const std::string& name,
                const std::vector<std::filesystem::path>& searchPaths) {
    static constexpr std::array<std::string_view, 4> extensions{".png", ".svg", ".svgz", ".xpm"};
    for (const auto& base : searchPaths)
        for (const auto& directory : index.directories)
            for (const auto extension : extensions) {
                std::error_code error;
                if (std::filesystem::is_regular_file(base / theme / directory / (name + std::string(extension)), error))
                    return true;
            }
    return false;
}

} // namespace

// An empty name, or hicolor itself, is rejected before anything is read.
std::optional<std::string> sidebarIconTheme(const std::string& themeName,
                                            const std::vector<std::filesystem::path>& searchPaths,
                                            const std::vector<std::string>& names) {
    if (themeName.empty() || themeName == fallbackTheme)
        return std::nullopt;
    // 1. The theme and those it inherits, in order, hicolor left out; the theme itself must be
    // there.
    std::vector<std::pair<std::string, ThemeIndex>> themes;
    // A breadth-first queue: parents are appended after the themes already waiting, so all of a
    // theme's direct parents are read before their own parents.
    std::set<std::string> seen{std::string(fallbackTheme)};
    std::vector<std::string> waiting{themeName};
    // themeLimit caps the themes read, so a very long chain ends the walk with the themes gathered
    // so far.
    while (!waiting.empty() && themes.size() < themeLimit) {
        const std::string theme = waiting.front();
        waiting.erase(waiting.begin());
        // A name already read, or hicolor, is skipped, which also stops inheritance cycles.
        if (!seen.insert(theme).second)
            continue;
        auto index = readThemeIndex(theme, searchPaths);
        // Only the requested theme must exist; an inherited theme with no readable index is just
        // left out.
        if (!index) {
            if (themes.empty())
                return std::nullopt;
            continue;
        }
        waiting.insert(waiting.end(), index->inherits.begin(), index->inherits.end());
        themes.emplace_back(theme, std::move(*index));
    }
    // 2. Every picture in one of them.
    const bool complete = std::all_of(names.begin(), names.end(), [&](const std::string& name) {
        return std::any_of(themes.begin(), themes.end(), [&](const auto& theme) {
            return hasPicture(theme.first, theme.second, name, searchPaths);
        });
    });
    if (!complete)
        return std::nullopt;
    // The requested name is returned, not the theme in which a picture was found.
    return themeName;
}

} // namespace oculant
