#pragma once

#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace oculant {

// The facts of the simulated Mac: one small JSON file per fact group, <root>/facts/<group>.json
// (power-source.json, low-power-mode.json, ...). Group names are lower-case letters, digits and
// hyphens.
class SimulatedFacts {
  public:
    // The largest fact file that is read.
    static constexpr std::size_t fileLimit = 64 * 1024;

    static std::filesystem::path directory(const std::filesystem::path& root);
    // Throws std::invalid_argument for a group name outside [a-z0-9-]+.
    static std::filesystem::path file(const std::filesystem::path& root, std::string_view group);

    // What the simulated root says about a group.
    struct Lookup {
        bool present = false;      // the root has a file for the group (it wins over Linux)
        std::optional<JSON> value; // its JSON; absent when the file is unreadable or not JSON
    };
    // Never throws for a bad file: a file that cannot be read or parsed is present without value.
    static Lookup lookup(const std::filesystem::path& root, std::string_view group);

    // Writes the group's file atomically, pretty-printed with sorted keys and a final line feed.
    // Throws FileError.
    static void write(const std::filesystem::path& root, std::string_view group, const JSON& value);

    // The text a fact file holds for `value`.
    static std::string render(const JSON& value);
};

// The rule for facts: a file in the simulated root wins (a file that does not decode makes the
// fact absent rather than falling back to the host); without a file the Linux source answers;
// otherwise the fact is absent.
//   decode: const JSON& -> T, throwing JSONDecodeError for a value that does not fit
//   linuxSource: () -> std::optional<T>
template <typename T, typename Decode, typename LinuxSource>
std::optional<T> readFact(const SimulatedRoot& root, std::string_view group, Decode&& decode,
                          LinuxSource&& linuxSource) {
    if (root) {
        const auto found = SimulatedFacts::lookup(*root, group);
        if (found.present) {
            if (!found.value)
                return std::nullopt;
            try {
                return std::optional<T>(decode(*found.value));
            } catch (const JSONDecodeError&) {
                return std::nullopt;
            }
        }
    }
    return linuxSource();
}

// A fact only the simulated Mac has: absent without a root or a file, or when the file does not
// decode.
template <typename T>
std::optional<T> readSimulatedFact(const SimulatedRoot& root, std::string_view group,
                                   T (*decode)(const JSON&)) {
    return readFact<T>(root, group, decode, [] { return std::optional<T>(); });
}

} // namespace oculant
