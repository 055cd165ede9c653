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
    createDirectoryChain(m_directory);
    const std::string data = writeJSON(snapshot.toJSON(DateEncoding::since2001));
    writeFileAtomically(file(), data);
}

std::filesystem::path StateStore::keepUnreadableCopy() const { return keepRecoveryCopy(file(), maximumFileSize); }

} // namespace oculant
