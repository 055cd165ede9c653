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

std::string StateStore::encodeHold(const Hold& hold) {
    return writeJSON(hold.toJSON(DateEncoding::since2001));
}

std::string StateStore::encodeLocked(const EngineSnapshot& snapshot) const {
    // The object EngineSnapshot::toJSON makes, written compactly: "holds" first, then
    // "automationPaused".
    std::string data = "{\"holds\":[";
    m_lastWrite->holds.append(data, snapshot.holds);
    data += "],\"automationPaused\":";
    data += snapshot.automationPaused ? "true}" : "false}";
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
    if (m_write)
        m_write(path, data);
    else
        writeFileAtomically(path, data);
    m_lastWrite->bytes = std::move(data);
    m_lastWrite->stamp = fileStamp(path);
}

std::filesystem::path StateStore::keepUnreadableCopy() const { return keepRecoveryCopy(file(), maximumFileSize); }

} // namespace oculant
