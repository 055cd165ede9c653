#include "OculantCore/Holds/StateStore.h"

#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

EngineSnapshot StateStore::load() const {
    const auto data = readBoundedFile(file(), maximumFileSize);
    if (!data)
        return EngineSnapshot{};
    return EngineSnapshot::fromJSON(parseJSON(*data), DateEncoding::since2001);
}

std::string StateStore::encode(const EngineSnapshot& snapshot) const {
    std::lock_guard lock(m_lastWrite->mutex);
    return encodeLocked(snapshot);
}

std::string StateStore::encodeLocked(const EngineSnapshot& snapshot) const {
    // The object EngineSnapshot::toJSON makes, written compactly: "holds" first, then
    // "automationPaused".
    std::unordered_map<UUID, EncodedHold> encoded;
    encoded.reserve(snapshot.holds.size());
    std::string data = "{\"holds\":[";
    bool first = true;
    for (const auto& hold : snapshot.holds) {
        if (!first)
            data += ',';
        first = false;
        auto node = m_lastWrite->holds.extract(hold.id);
        if (node.empty() || node.mapped().hold != hold) {
            std::string text = writeJSON(hold.toJSON(DateEncoding::since2001));
            data += text;
            encoded.try_emplace(hold.id, EncodedHold{hold, std::move(text)});
            continue;
        }
        data += node.mapped().text;
        encoded.insert(std::move(node));
    }
    data += "],\"automationPaused\":";
    data += snapshot.automationPaused ? "true}" : "false}";
    m_lastWrite->holds = std::move(encoded);
    return data;
}

void StateStore::save(const EngineSnapshot& snapshot) const {
    const std::filesystem::path path = file();
    std::lock_guard lock(m_lastWrite->mutex);
    std::string data = encodeLocked(snapshot);
    if (m_lastWrite->stamp && data == m_lastWrite->bytes && fileStamp(path) == m_lastWrite->stamp)
        return;
    m_lastWrite->stamp.reset();
    createDirectoryChain(m_directory);
    writeFileAtomically(path, data);
    m_lastWrite->bytes = std::move(data);
    m_lastWrite->stamp = fileStamp(path);
}

std::filesystem::path StateStore::keepUnreadableCopy() const { return keepRecoveryCopy(file(), maximumFileSize); }

} // namespace oculant
