#include "OculantCore/Triggers/TriggerStore.h"

#include "OculantPlatform/Foundation/FileErrorText.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <algorithm>
#include <set>

namespace oculant {

namespace {

std::string encodeRecord(std::int64_t schemaVersion, const std::vector<TriggerRule>& rules,
                         const std::vector<TriggerRule>& legacy,
                         const std::optional<std::vector<TriggerRule>>& pendingLegacy) {
    JSON object = JSON::object();
    object["schemaVersion"] = schemaVersion;
    object["rules"] = encodeTriggerRules(rules);
    object["legacy"] = encodeTriggerRules(legacy);
    if (pendingLegacy)
        object["pendingLegacy"] = encodeTriggerRules(*pendingLegacy);
    return writeJSON(object);
}

const TriggerRule* findRule(const std::vector<TriggerRule>& rules, const UUID& id) {
    auto it =
        std::find_if(rules.begin(), rules.end(), [&](const TriggerRule& rule) { return rule.id == id; });
    return it == rules.end() ? nullptr : &*it;
}

[[noreturn]] void refuseRules(std::string_view message) {
    throw TriggerStore::StoreError(std::string(message));
}

} // namespace

TriggerStore::TriggerStore(std::filesystem::path directory, FileWriter writer)
    : m_directory(std::move(directory)), m_write(writer ? std::move(writer) : FileWriter(writeFileAtomically)) {}

std::vector<TriggerRule> TriggerStore::compatibleSubset(const std::vector<TriggerRule>& rules) {
    std::vector<TriggerRule> compatible;
    for (const auto& rule : rules) {
        const bool usesThroughput =
            std::any_of(rule.criteria.begin(), rule.criteria.end(), [](const auto& c) {
                return c.kind() == TriggerCriterion::Kind::networkThroughput ||
                       c.kind() == TriggerCriterion::Kind::diskThroughput;
            });
        if (!usesThroughput)
            compatible.push_back(rule);
    }
    return compatible;
}

void TriggerStore::validate(const std::vector<TriggerRule>& rules) {
    if (rules.size() > maximumRules)
        refuseRules(Messages::invalidRules);
    std::set<UUID> ids;
    for (const auto& rule : rules) {
        if (!ids.insert(rule.id).second || rule.validationMessage())
            refuseRules(Messages::invalidRules);
    }
}

// The file's bytes, or nothing when it does not exist.
std::optional<std::string> TriggerStore::read(const std::filesystem::path& file) {
    try {
        return readBoundedFile(file, maximumFileSize);
    } catch (const FileError& error) {
        throw UnreadableFile(file, fileErrorText(error), fileFaultText(error));
    }
}

template <typename Decode> auto TriggerStore::decodeFile(const std::filesystem::path& file, Decode decode) {
    try {
        return decode();
    } catch (const JSONDecodeError& error) {
        throw UnreadableFile(file, error.what());
    }
}

std::optional<std::vector<TriggerRule>> TriggerStore::readLegacy() const {
    const auto text = read(legacyFile());
    if (!text)
        return std::nullopt;
    auto rules = decodeFile(legacyFile(), [&] { return decodeTriggerRules(parseStoredJSON(*text)); });
    validate(rules);
    return rules;
}

void TriggerStore::persist(const std::vector<TriggerRule>& rules,
                           const std::vector<TriggerRule>& previous) const {
    const auto compatible = compatibleSubset(rules);
    const std::string pending = encodeRecord(1, rules, previous, compatible);
    const std::string legacy = writeJSON(encodeTriggerRules(compatible));
    const std::string settled = encodeRecord(1, rules, compatible, std::nullopt);
    // Never write what the next load would refuse to read: a file above the limit. (Text that
    // is not UTF-8 cannot get in: the writer turns such bytes into U+FFFD.) The other two
    // writes hold nothing that the first does not.
    if (pending.size() > maximumFileSize || legacy.size() > maximumFileSize)
        refuseRules(Messages::invalidRules);

    createDirectoryChain(m_directory);
    m_write(currentFile(), pending);
    m_write(legacyFile(), legacy);
    m_write(currentFile(), settled);
}

std::vector<TriggerRule> TriggerStore::load() const {
    // 1. The older file is always read first.
    const auto older = readLegacy();
    const std::vector<TriggerRule> L = older.value_or(std::vector<TriggerRule>{});

    // 2. No current file: migrate a lone older file.
    const auto currentText = read(currentFile());
    if (!currentText) {
        if (older)
            persist(L, L);
        return L;
    }

    // 3. The current record. A newer schema is refused before anything else in it is read, so a
    // format this version cannot decode still gets the newer-version message.
    Record record;
    decodeFile(currentFile(), [&] {
        const JSON value = parseStoredJSON(*currentText);
        json::requireObject(value, "trigger record");
        record.schemaVersion = json::integer(json::requireKey(value, "schemaVersion"), "schemaVersion");
        if (record.schemaVersion != 1)
            refuseRules(Messages::newerVersion);
        record.rules = decodeTriggerRules(json::requireKey(value, "rules"));
        record.legacy = decodeTriggerRules(json::requireKey(value, "legacy"));
        if (const auto* pending = json::optionalKey(value, "pendingLegacy"))
            record.pendingLegacy = decodeTriggerRules(*pending);
        return 0;
    });
    validate(record.rules);
    validate(record.legacy);

    // 4. An interrupted save is finished when the older file holds either side of it.
    if (record.pendingLegacy) {
        validate(*record.pendingLegacy);
        if (L == *record.pendingLegacy || L == record.legacy) {
            persist(record.rules, L);
            return record.rules;
        }
        refuseRules(Messages::interruptedSave);
    }

    // 5. No older file: nothing to merge.
    if (!older)
        return record.rules;

    // 6. Take over what an older version changed in its file since the last save.
    std::vector<TriggerRule> merged;
    for (const auto& rule : record.rules) {
        const bool deletedInOlder = findRule(record.legacy, rule.id) && !findRule(L, rule.id);
        if (!deletedInOlder)
            merged.push_back(rule);
    }
    for (const auto& edited : L) {
        const TriggerRule* known = findRule(record.legacy, edited.id);
        if (known && *known == edited)
            continue;
        auto existing = std::find_if(merged.begin(), merged.end(),
                                     [&](const TriggerRule& rule) { return rule.id == edited.id; });
        if (existing == merged.end()) {
            merged.push_back(edited);
        } else if (known) {
            *existing = edited;
        } else {
            refuseRules(Messages::conflictingIDs);
        }
    }
    validate(merged);
    return merged;
}

TriggerStore::Loaded TriggerStore::loadSettingAside() const {
    Loaded loaded;
    // Each pass sets one file aside; with both gone the load finds nothing left to refuse.
    while (true) {
        try {
            loaded.rules = load();
            return loaded;
        } catch (const UnreadableFile& unreadable) {
            if (loaded.setAside.size() >= 2)
                throw;
            std::filesystem::path kept;
            try {
                kept = setAsideUnreadable(unreadable.file());
            } catch (const FileError&) {
                throw unreadable;
            }
            loaded.setAside.push_back({unreadable.file(), kept, unreadable.fault()});
        }
    }
}

void TriggerStore::save(const std::vector<TriggerRule>& rules) const {
    validate(rules);
    // A save never overwrites files that a load would refuse; a pending interrupted save or a
    // migration is completed first.
    (void)load();
    const auto previous = readLegacy();
    persist(rules, previous.value_or(std::vector<TriggerRule>{}));
}

} // namespace oculant
