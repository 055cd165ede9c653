/*
 * Finds the awake record's folder in the application group container and reads and writes
 * awake.json there. Reading turns every failure into nothing, while writing lets its errors escape
 * to the caller.
 */
#include "OculantCore/ControlCenter/AwakeControlStateStore.h"

#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

AwakeControlStateStore::ContainerLookup AwakeControlStateStore::containerLookup(SimulatedRoot root,
                                                                               UserEnvironment environment) {
    // The lookup keeps its own copies of the root and the environment, so it can be called after
    // the caller's values are gone.
    return [root = std::move(root), environment = std::move(environment)](std::string_view group) {
        return applicationGroupContainer(root, environment, group);
    };
}

std::optional<AwakeControlStateStore> AwakeControlStateStore::shared(const ContainerLookup& containerURL) {
    // An empty lookup function and a lookup that finds no container both give no store.
    if (!containerURL)
        return std::nullopt;
    const auto container = containerURL(appGroup);
    if (!container)
        return std::nullopt;
    return AwakeControlStateStore(*container / "direct");
}

std::optional<AwakeControlState> AwakeControlStateStore::read() const {
    try {
        const auto data = readBoundedFile(m_directory / fileName, maximumFileBytes);
        if (!data)
            return std::nullopt;
        auto state = AwakeControlState::fromJSON(parseJSON(*data));
        // A record of another schema version, or with a pid at or below 0, counts as no record,
        // the same as a file that fails to read or parse.
        if (state.schemaVersion != AwakeControlState::currentSchemaVersion || state.appPID <= 0)
            return std::nullopt;
        return state;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void AwakeControlStateStore::write(const AwakeControlState& state) const {
    // The folder chain is created before every write, so a first write succeeds even when the
    // folder does not exist yet.
    createDirectoryChain(m_directory);
    const std::string data = writeJSON(state.toJSON());
    writeFileAtomically(m_directory / fileName, data);
}

} // namespace oculant
