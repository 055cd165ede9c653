#include "OculantCore/Holds/StateStore.h"

#include "OculantPlatform/Foundation/Files.h"

namespace oculant {

EngineSnapshot StateStore::load() const {
    const auto data = readBoundedFile(file(), maximumFileSize);
    if (!data)
        return EngineSnapshot{};
    return EngineSnapshot::fromJSON(parseJSON(*data), DateEncoding::since2001);
}

void StateStore::save(const EngineSnapshot& snapshot) const {
    std::string data = writeJSON(snapshot.toJSON(DateEncoding::since2001));
    const std::filesystem::path path = file();
    std::lock_guard lock(m_lastWrite->mutex);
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
