#pragma once

#include "OculantCore/Triggers/TriggerRule.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// Keeps the trigger rules in the state directory in two files: "triggers-v2.json", the current
// record, and "triggers.json", the older format that older versions read and may still edit.
// Every save writes both, the older file holding only the rules an older version understands;
// every load migrates a lone older file, finishes an interrupted save and takes over edits an
// older version made. When the two cannot be reconciled safely it refuses and keeps both files.
class TriggerStore {
public:
    // A refusal of the store, with its one user-facing sentence.
    class StoreError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
        std::string message() const { return what(); }
    };

    struct Messages {
        static constexpr std::string_view invalidRules =
            "Saved triggers contain invalid rules. Saved files were kept.";
        static constexpr std::string_view newerVersion =
            "These triggers need a newer version of Oculant. Saved files were kept.";
        static constexpr std::string_view interruptedSave =
            "Trigger files changed during an interrupted save. Restore a full data backup before editing; "
            "both "
            "files were kept.";
        static constexpr std::string_view conflictingIDs =
            "Older and newer trigger files contain conflicting rule IDs. Both files were kept.";
    };

    static constexpr std::string_view currentFileName = "triggers-v2.json";
    static constexpr std::string_view legacyFileName = "triggers.json";
    static constexpr std::size_t maximumRules = 100;
    // Far beyond any list of valid rules; a larger file is refused without being read whole.
    static constexpr std::size_t maximumFileSize = 32 * 1024 * 1024;

    // Writes one file atomically (mode 0600); a seam for tests that need a write to fail.
    using FileWriter = std::function<void(const std::filesystem::path&, std::string_view)>;

    explicit TriggerStore(std::filesystem::path directory, FileWriter writer = nullptr);

    const std::filesystem::path& directory() const { return m_directory; }

    // The rules in force. Throws StoreError, FileError or JSONDecodeError.
    std::vector<TriggerRule> load() const;

    // Writes the complete list, in display order, to both files. Throws as `load` does, and
    // refuses an invalid list.
    void save(const std::vector<TriggerRule>& rules) const;

    // Of a list, the rules an older version understands: those without throughput conditions.
    static std::vector<TriggerRule> compatibleSubset(const std::vector<TriggerRule>& rules);

private:
    struct Record {
        std::int64_t schemaVersion = 1;
        std::vector<TriggerRule> rules;
        std::vector<TriggerRule> legacy;
        std::optional<std::vector<TriggerRule>> pendingLegacy;
    };

    std::filesystem::path currentFile() const { return m_directory / currentFileName; }
    std::filesystem::path legacyFile() const { return m_directory / legacyFileName; }

    static void validate(const std::vector<TriggerRule>& rules);
    static std::optional<std::string> read(const std::filesystem::path& file);
    std::optional<std::vector<TriggerRule>> readLegacy() const;
    void persist(const std::vector<TriggerRule>& rules, const std::vector<TriggerRule>& previous) const;

    std::filesystem::path m_directory;
    FileWriter m_write;
};

} // namespace oculant
