/*
 * Maps fact groups to <root>/facts/<group>.json and reads and writes those files. lookup tells "no
 * file" apart from "a file that can't be used". readFact turns the first into a fall back to Linux
 * and the second into an absent fact.
 */
#include "OculantPlatform/Simulation/SimulatedFacts.h"

#include "OculantPlatform/Foundation/Files.h"

#include <stdexcept>
#include <string>

namespace oculant {

namespace {

bool isValidGroupName(std::string_view group) {
    // Example: "power-source" passes, while "Lid", "" and "../x" fail. A group therefore never
    // names a path outside facts/.
    if (group.empty() || group.size() > 64)
        return false;
    for (char c : group) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

} // namespace

std::filesystem::path SimulatedFacts::directory(const std::filesystem::path& root) {
    return root / "facts";
}

std::filesystem::path SimulatedFacts::file(const std::filesystem::path& root, std::string_view group) {
    if (!isValidGroupName(group))
        throw std::invalid_argument("Invalid fact group name: " + std::string(group));
    return directory(root) / (std::string(group) + ".json");
}

SimulatedFacts::Lookup SimulatedFacts::lookup(const std::filesystem::path& root, std::string_view group) {
    Lookup result;
    std::optional<std::string> text;
    try {
        text = readBoundedFile(file(root, group), fileLimit);
    } catch (const FileError&) {
        // A file that exists but can't be read still wins over Linux: it is present without a
        // value.
        result.present = true;
        return result;
    }
    // No text means there is no file, so the group is not present.
    if (!text)
        return result;
    result.present = true;
    try {
        // A parse error is swallowed, leaving the file present without a value.
        result.value = parseJSON(*text);
    } catch (const JSONDecodeError&) {
    }
    return result;
}

void SimulatedFacts::write(const std::filesystem::path& root, std::string_view group, const JSON& value) {
    writeFileAtomically(file(root, group), render(value));
}

std::string SimulatedFacts::render(const JSON& value) {
    // Sorted keys and a final line feed make equal values render to the same text.
    return writeJSON(value, {.sortKeys = true, .escapeSlashes = false, .pretty = true}) + "\n";
}

} // namespace oculant
