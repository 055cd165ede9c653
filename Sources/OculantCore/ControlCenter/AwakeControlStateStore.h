#pragma once

#include "OculantCore/ControlCenter/ApplicationGroupContainer.h"
#include "OculantCore/ControlCenter/AwakeControlState.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace oculant {

// The file awake.json through which the application tells the Control Center control whether
// it keeps the machine awake. The application writes it; the controls extension reads it.
class AwakeControlStateStore {
public:
    // The application group whose container holds the store's folder.
    static constexpr std::string_view appGroup = "Z9T4Q7R2KV.com.tarnquill.oculant.controls";
    // The application's bundle identifier (the extension checks whether it runs).
    static constexpr std::string_view hostBundleID = "com.tarnquill.oculant";
    // The kind of the Control Center control, whose reload the publisher asks for.
    static constexpr std::string_view controlKind = "com.tarnquill.oculant.awake-control";

    static constexpr const char* fileName = "awake.json";
    // The record is a few dozen bytes; anything beyond this is not read.
    static constexpr std::size_t maximumFileBytes = 16'384;

    using ContainerLookup = std::function<std::optional<std::filesystem::path>(std::string_view groupIdentifier)>;

    explicit AwakeControlStateStore(std::filesystem::path directory) : m_directory(std::move(directory)) {}

    // applicationGroupContainer in the simulated Mac `root` (none on a real machine), else in the
    // data folder `environment` names.
    static ContainerLookup containerLookup(SimulatedRoot root, UserEnvironment environment);

    // The store in the folder "direct" of the application group's container, or nothing when
    // the lookup finds no container.
    static std::optional<AwakeControlStateStore> shared(const ContainerLookup& containerURL);

    const std::filesystem::path& directory() const { return m_directory; }

    // The stored record, or nothing when there is no usable one: a missing, unreadable,
    // oversized or undecodable file, another schema version, or a pid that is not positive.
    std::optional<AwakeControlState> read() const;

    // Writes the record atomically (folder created 0700 when missing, file 0600). Throws
    // FileError or JSONEncodingError.
    void write(const AwakeControlState& state) const;

    friend bool operator==(const AwakeControlStateStore&, const AwakeControlStateStore&) = default;

private:
    std::filesystem::path m_directory;
};

} // namespace oculant
