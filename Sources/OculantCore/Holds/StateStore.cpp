#include "OculantCore/Holds/StateStore.h"

#include "OculantCore/Holds/HoldsJSON.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

EngineSnapshot StateStore::load() const {
    const std::filesystem::path path = file();
    {
        std::lock_guard lock(m_lastWrite->mutex);
        m_lastWrite->loaded.reset();
        m_lastWrite->loadedStamp.reset();
        m_lastWrite->labelsCut = 0;
    }
    const std::optional<FileStamp> before = fileStamp(path);
    EngineSnapshot snapshot;
    try {
        const auto data = readBoundedFile(path, maximumFileSize);
        if (!data)
            return EngineSnapshot{};
        // Thousands of holds are read without building the file's JSON value; text the quick
        // reader does not take whole (a member named twice among it) is read the general way,
        // which says what is wrong with it.
        auto quick = HoldsJSON::readSnapshot(*data, DateEncoding::since2001, HoldsJSON::Place::whole);
        snapshot = quick ? std::move(*quick)
                         : EngineSnapshot::fromJSON(parseStoredJSON(*data), DateEncoding::since2001);
    } catch (...) {
        markUnread();
        throw;
    }
    // Labels are bounded as a new hold's are, so that nothing that shows or compares them works
    // on more than that.
    std::size_t cut = 0;
    for (auto& hold : snapshot.holds)
        cut += boundLabel(hold.label) ? 1 : 0;
    // Remembered only when nothing replaced the file during the read: saving the same snapshot
    // over that file has nothing to write.
    std::lock_guard lock(m_lastWrite->mutex);
    m_lastWrite->unread = false;
    m_lastWrite->labelsCut = cut;
    if (before && fileStamp(path) == before) {
        m_lastWrite->loaded = snapshot;
        m_lastWrite->loadedStamp = before;
    }
    return snapshot;
}

std::string StateStore::encode(const EngineSnapshot& snapshot) const {
    std::lock_guard lock(m_lastWrite->mutex);
    return encodeLocked(snapshot);
}

std::string StateStore::encodeHold(const Hold& hold) {
    std::string text;
    HoldsJSON::appendHold(text, hold, DateEncoding::since2001, HoldsJSON::KeyOrder::declared);
    return text;
}

std::string StateStore::encodeLocked(const EngineSnapshot& snapshot) const {
    // The object EngineSnapshot::toJSON makes, written compactly: "holds" first, then
    // "automationPaused".
    std::string data;
    // The last file's length: the text is made in one allocation.
    data.reserve(m_lastWrite->bytes.size() + 256);
    data += "{\"holds\":[";
    m_lastWrite->holds.append(data, snapshot.holds);
    data += "],\"automationPaused\":";
    data += snapshot.automationPaused ? "true}" : "false}";
    return data;
}

void StateStore::save(const EngineSnapshot& snapshot) const {
    const std::filesystem::path path = file();
    std::lock_guard lock(m_lastWrite->mutex);
    if (m_lastWrite->unread)
        throw SaveRefused("the saved holds in " + path.string() +
                          " could not be read and are not kept yet, so they are not replaced. Oculant "
                          "tries again to set them aside.");
    if (m_lastWrite->loaded) {
        if (*m_lastWrite->loaded == snapshot && fileStamp(path) == m_lastWrite->loadedStamp)
            return;
        m_lastWrite->loaded.reset();
        m_lastWrite->loadedStamp.reset();
    }
    std::string data = encodeLocked(snapshot);
    if (m_lastWrite->stamp && data == m_lastWrite->bytes) {
        if (m_lastWrite->trusted)
            return;
        if (fileStamp(path) == m_lastWrite->stamp) {
            m_lastWrite->trusted = m_lastWrite->noticed;
            return;
        }
    }
    // What load would refuse is never written: the holds in memory stay as they are.
    if (data.size() > maximumFileSize)
        throw SaveRefused("there are too many holds, or their labels are too long, to save (" + path.string() +
                          "). Stop some holds and try again.");
    m_lastWrite->stamp.reset();
    m_lastWrite->trusted = false;
    createDirectoryChain(m_directory);
    if (m_write) {
        m_write(path, data);
        m_lastWrite->stamp = fileStamp(path);
    } else {
        m_lastWrite->stamp = writeFileAtomically(path, data);
    }
    m_lastWrite->bytes = std::move(data);
}

std::size_t StateStore::labelsCut() const {
    std::lock_guard lock(m_lastWrite->mutex);
    return m_lastWrite->labelsCut;
}

bool StateStore::unreadFile() const {
    std::lock_guard lock(m_lastWrite->mutex);
    return m_lastWrite->unread;
}

void StateStore::markUnread() const {
    std::lock_guard lock(m_lastWrite->mutex);
    m_lastWrite->unread = true;
    m_lastWrite->loaded.reset();
    m_lastWrite->loadedStamp.reset();
}

std::optional<std::filesystem::path> StateStore::setAsideUnread() const {
    std::lock_guard lock(m_lastWrite->mutex);
    std::optional<std::filesystem::path> kept;
    try {
        kept = setAsideUnreadable(file());
    } catch (const FileError& error) {
        if (error.kind() != FileError::Kind::missing)
            throw;
    }
    m_lastWrite->unread = false;
    m_lastWrite->stamp.reset();
    m_lastWrite->trusted = false;
    return kept;
}

void StateStore::noticeChanges(bool on) const {
    std::lock_guard lock(m_lastWrite->mutex);
    m_lastWrite->noticed = on;
    m_lastWrite->trusted = false;
}

void StateStore::fileChanged() const {
    std::lock_guard lock(m_lastWrite->mutex);
    m_lastWrite->trusted = false;
}

} // namespace oculant
