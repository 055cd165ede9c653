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

    // One of the two files cannot be read: it cannot be opened, is no regular file, is larger
    // than `maximumFileSize`, is not JSON (a member named twice included) or does not make
    // rules. Its text is the reason, in the user's words; `fault()` says what happened without
    // what to do, for once the file is out of the way.
    class UnreadableFile : public std::runtime_error {
    public:
        UnreadableFile(std::filesystem::path file, const std::string& reason, std::string fault = {})
            : std::runtime_error(reason), m_file(std::move(file)), m_fault(std::move(fault)) {}
        const std::filesystem::path& file() const { return m_file; }
        std::string fault() const { return m_fault.empty() ? what() : m_fault; }

    private:
        std::filesystem::path m_file;
        std::string m_fault;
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
    // Far beyond any list of valid rules; a larger file is unreadable, and not read whole.
    static constexpr std::size_t maximumFileSize = 32 * 1024 * 1024;

    // Writes one file atomically (mode 0600); a seam for tests that need a write to fail.
    using FileWriter = std::function<void(const std::filesystem::path&, std::string_view)>;

    explicit TriggerStore(std::filesystem::path directory, FileWriter writer = nullptr);

    const std::filesystem::path& directory() const { return m_directory; }

    // The rules in force. Throws StoreError, UnreadableFile, or FileError when a migration or
    // a finished save cannot be written.
    std::vector<TriggerRule> load() const;

    // A file that `loadSettingAside` moved out of the way.
    struct SetAside {
        std::filesystem::path file;
        std::filesystem::path keptAs;
        std::string reason;
    };
    struct Loaded {
        std::vector<TriggerRule> rules;
        std::vector<SetAside> setAside;
    };
    // `load`, where a file that cannot be read is set aside, unread, into "recovery/" beside it
    // (setAsideUnreadable) and the load tried again without it, so that the other file still
    // counts and no later save replaces what could not be read. Throws as `load` does, and the
    // UnreadableFile itself when the file cannot be set aside (it then stays in place, and every
    // save is refused as its load is).
    Loaded loadSettingAside() const;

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
    // Decodes one file's text with `decode`; a failure is that file's UnreadableFile.
    template <typename Decode> static auto decodeFile(const std::filesystem::path& file, Decode decode);
    std::optional<std::vector<TriggerRule>> readLegacy() const;
    void persist(const std::vector<TriggerRule>& rules, const std::vector<TriggerRule>& previous) const;

    std::filesystem::path m_directory;
    FileWriter m_write;
};

} // namespace oculant
