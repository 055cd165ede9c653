/*
 * Checks TriggerStore, which keeps rules in two files in one directory: triggers-v2.json holds a
 * versioned record, and triggers.json holds the list an older version reads. A save writes the
 * record with the intended older list under pendingLegacy, then the older file, then the record
 * again without it. A load therefore finishes an interrupted save when the older file matches what
 * was recorded, and otherwise refuses. A load also merges edits made to the older file by the
 * older version. Refusals raise StoreError or UnreadableFile and leave both files untouched;
 * loadSettingAside instead moves unreadable files into recovery/.
 */
#include "OculantCore/Triggers/TriggerStore.h"

#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "TriggerTestSupport.h"
#include "support/DeepJSON.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <functional>
#include <sys/file.h>

using namespace oculant;
using test::readFile;
using test::writeFile;

namespace {

using C = TriggerCriterion;

// The default Process criterion gives a rule the older file can hold.
TriggerRule namedRule(const std::string& name, std::vector<C> criteria = {C::Process{"make"}}) {
    return TriggerRule(name, std::move(criteria));
}

// A disk-throughput rule stays in the current file only: the first save below writes just the
// other rule to the older file.
TriggerRule throughputRule(const std::string& name) {
    return namedRule(name, {C::DiskThroughput{500, true}});
}

// The exact text the store writes to the older file for these rules.
std::string rulesText(const std::vector<TriggerRule>& rules) {
    return writeJSON(encodeTriggerRules(rules));
}

// The exact text of the current record. Tests compare it byte for byte, so the member order here
// must match the store's.
std::string recordText(const std::vector<TriggerRule>& rules, const std::vector<TriggerRule>& legacy,
                       std::optional<std::vector<TriggerRule>> pending = std::nullopt,
                       int schemaVersion = 1) {
    JSON object = JSON::object();
    object["schemaVersion"] = schemaVersion;
    object["rules"] = encodeTriggerRules(rules);
    object["legacy"] = encodeTriggerRules(legacy);
    if (pending)
        object["pendingLegacy"] = encodeTriggerRules(*pending);
    return writeJSON(object);
}

// Each instance gets its own temporary directory. The "state" subdirectory is not created up
// front, so tests can check whether the store created it.
struct Files {
    test::TempDir temp;
    std::filesystem::path directory = temp.path() / "state";
    TriggerStore store{directory};

    std::filesystem::path current() const { return directory / "triggers-v2.json"; }
    std::filesystem::path legacy() const { return directory / "triggers.json"; }
    std::pair<std::string, std::string> contents() const {
        return {std::filesystem::exists(current()) ? readFile(current()) : "<none>",
                std::filesystem::exists(legacy()) ? readFile(legacy()) : "<none>"};
    }
    JSON currentJSON() const { return parseJSON(readFile(current())); }
};

// Returns the StoreError message, or "<no refusal>" when the operation succeeds; other exceptions
// propagate.
template <typename Operation> std::string refusal(Operation operation) {
    try {
        operation();
    } catch (const TriggerStore::StoreError& error) {
        return error.message();
    }
    return "<no refusal>";
}

} // namespace

// Loading with no files returns nothing and creates no directory. The first save creates the
// directory as 0700 and both files as 0600, and the older file gets only rule A.
TEST(TriggerStore, NoFilesThenAFirstSave) {
    Files f;
    EXPECT_TRUE(f.store.load().empty());
    EXPECT_FALSE(std::filesystem::exists(f.directory));

    const auto a = namedRule("A");
    const auto t = throughputRule("T");
    f.store.save({a, t});
    EXPECT_EQ(test::modeOf(f.directory), 0700u);
    EXPECT_EQ(test::modeOf(f.current()), 0600u);
    EXPECT_EQ(test::modeOf(f.legacy()), 0600u);
    EXPECT_EQ(readFile(f.current()), recordText({a, t}, {a}));
    EXPECT_EQ(readFile(f.legacy()), rulesText({a}));
    EXPECT_EQ(f.store.load(), (std::vector<TriggerRule>{a, t}));
}

// A lone older file is migrated on load: the new record holds its rules both as rules and as the
// recorded legacy list, with no pendingLegacy.
TEST(TriggerStore, MigratesALoneOlderFile) {
    Files f;
    const auto a = namedRule("A");
    const auto b = namedRule("B");
    writeFile(f.legacy(), rulesText({a, b}));
    EXPECT_EQ(f.store.load(), (std::vector<TriggerRule>{a, b}));
    const JSON record = f.currentJSON();
    EXPECT_EQ(decodeTriggerRules(record["rules"]), (std::vector<TriggerRule>{a, b}));
    EXPECT_EQ(decodeTriggerRules(record["legacy"]), (std::vector<TriggerRule>{a, b}));
    EXPECT_FALSE(record.contains("pendingLegacy"));
}

TEST(TriggerStore, OlderVersionEditsAreMerged) {
    Files f;
    const auto a = namedRule("A");
    const auto b = namedRule("B");
    const auto gone = namedRule("Gone");
    const auto t = throughputRule("T");
    f.store.save({a, gone, b, t});
    const auto saved = f.contents();

    // The older version renamed A, deleted Gone and added C.
    auto renamed = a;
    renamed.name = "A renamed";
    const auto c = namedRule("C");
    writeFile(f.legacy(), rulesText({renamed, b, c}));
    const auto edited = f.contents();
    // The merge keeps current order, applies the rename in place, drops Gone, keeps T (which the
    // older file never held), and appends the new C.
    EXPECT_EQ(f.store.load(), (std::vector<TriggerRule>{renamed, b, t, c}));
    // The merged result is only returned; the files change at the next save.
    EXPECT_EQ(f.contents(), edited); // merging writes nothing
    EXPECT_NE(saved, edited);

    // Deleting everything in the older file keeps the rule it never held.
    writeFile(f.legacy(), "[]");
    // T survives because the older file never held it, so emptying that file cannot delete it.
    EXPECT_EQ(f.store.load(), (std::vector<TriggerRule>{t}));

    // The next save settles the files.
    f.store.save({t});
    // T cannot go to the older file, so that file becomes [] and the record's legacy list is
    // empty.
    EXPECT_EQ(f.contents(), std::make_pair(recordText({t}, {}), std::string("[]")));
}

// A rule in the older file that reuses the id of a current-only rule cannot be merged; load and
// save both refuse and write nothing.
TEST(TriggerStore, ConflictingIDsAreRefused) {
    Files f;
    const auto t = throughputRule("T");
    f.store.save({t});
    auto impostor = namedRule("Older rule");
    impostor.id = t.id;
    writeFile(f.legacy(), rulesText({impostor}));
    const auto before = f.contents();
    EXPECT_EQ(refusal([&] { f.store.load(); }), TriggerStore::Messages::conflictingIDs);
    EXPECT_EQ(refusal([&] { f.store.save({t}); }), TriggerStore::Messages::conflictingIDs);
    EXPECT_EQ(f.contents(), before);
}

TEST(TriggerStore, NewerSchemaIsRefusedAndFilesKept) {
    Files f;
    const auto a = namedRule("A");
    for (const std::string& record : {recordText({a}, {a}, std::nullopt, 2),
                                      std::string(R"({"schemaVersion":2,"rules":{"new":"shape"}})")}) {
        writeFile(f.current(), record);
        writeFile(f.legacy(), rulesText({a}));
        const auto before = f.contents();
        EXPECT_EQ(refusal([&] { f.store.load(); }), TriggerStore::Messages::newerVersion);
        EXPECT_EQ(refusal([&] { f.store.save({a}); }), TriggerStore::Messages::newerVersion);
        EXPECT_EQ(f.contents(), before);
    }
}

// A good current file does not make up for an unreadable older file. Load and save both refuse, so
// nothing overwrites the text the older version might still need.
TEST(TriggerStore, UnreadableOlderFileFailsEvenWithAGoodCurrentFile) {
    Files f;
    const auto a = namedRule("A");
    f.store.save({a});
    writeFile(f.legacy(), "[{not json");
    const auto before = f.contents();
    EXPECT_THROW(f.store.load(), TriggerStore::UnreadableFile);
    EXPECT_THROW(f.store.save({a}), TriggerStore::UnreadableFile);
    EXPECT_EQ(f.contents(), before);
}

// Each record is left mid-save, with pendingLegacy {A, B} and recorded legacy {A}. The save is
// finished only when the older file holds either list; a different or missing older file is
// refused, and nothing is written.
TEST(TriggerStore, InterruptedSaveIsFinishedOrRefused) {
    const auto a = namedRule("A");
    const auto b = namedRule("B");
    const auto c = namedRule("C");
    struct Case {
        const char* label;
        std::optional<std::vector<TriggerRule>> olderFile; // nothing: no triggers.json
        bool finished;
    };
    const Case cases[] = {
        {"older file already holds the new content", std::vector<TriggerRule>{a, b}, true},
        {"older file still holds the old content", std::vector<TriggerRule>{a}, true},
        {"older file changed meanwhile", std::vector<TriggerRule>{c}, false},
        {"older file gone", std::nullopt, false},
    };
    for (const auto& testCase : cases) {
        Files f;
        writeFile(f.current(), recordText({a, b}, {a}, std::vector<TriggerRule>{a, b}));
        if (testCase.olderFile)
            writeFile(f.legacy(), rulesText(*testCase.olderFile));
        const auto before = f.contents();
        if (testCase.finished) {
            EXPECT_EQ(f.store.load(), (std::vector<TriggerRule>{a, b})) << testCase.label;
            // Finishing drops pendingLegacy, records {A, B} as the legacy list, and writes the
            // older file.
            EXPECT_EQ(f.contents(), std::make_pair(recordText({a, b}, {a, b}), rulesText({a, b})))
                << testCase.label;
        } else {
            EXPECT_EQ(refusal([&] { f.store.load(); }), TriggerStore::Messages::interruptedSave)
                << testCase.label;
            EXPECT_EQ(refusal([&] { f.store.save({a}); }), TriggerStore::Messages::interruptedSave)
                << testCase.label;
            EXPECT_EQ(f.contents(), before) << testCase.label;
        }
    }
}

// The injected writer fails only for the older file. The record, already written with
// pendingLegacy, shows the save's intent, while the older file still holds the previous list.
TEST(TriggerStore, ASaveCutShortIsFinishedByTheNextLoad) {
    Files f;
    const auto a = namedRule("A");
    const auto b = namedRule("B");
    f.store.save({a});
    // The older file cannot be replaced: the save stops after its first write.
    const TriggerStore failing(f.directory, [](const std::filesystem::path& path, std::string_view data) {
        if (path.filename() == "triggers.json")
            throw FileError(FileError::Kind::system, EIO, "Write failed.");
        writeFileAtomically(path, data);
    });
    EXPECT_THROW(failing.save({a, b}), FileError);
    EXPECT_EQ(f.currentJSON()["pendingLegacy"], encodeTriggerRules({a, b}));
    EXPECT_EQ(readFile(f.legacy()), rulesText({a}));

    EXPECT_EQ(f.store.load(), (std::vector<TriggerRule>{a, b}));
    EXPECT_EQ(f.contents(), std::make_pair(recordText({a, b}, {a, b}), rulesText({a, b})));
}

// The third write is the save's last, the record rewrite after the older file, so pendingLegacy is
// still present and the next load completes the save.
TEST(TriggerStore, ASaveCutShortBeforeItsLastWriteIsFinishedToo) {
    Files f;
    const auto a = namedRule("A");
    int writes = 0;
    const TriggerStore failing(f.directory, [&](const std::filesystem::path& path, std::string_view data) {
        if (++writes == 3)
            throw FileError(FileError::Kind::system, EIO, "Write failed.");
        writeFileAtomically(path, data);
    });
    EXPECT_THROW(failing.save({a}), FileError);
    EXPECT_TRUE(f.currentJSON().contains("pendingLegacy"));
    EXPECT_EQ(f.store.load(), (std::vector<TriggerRule>{a}));
    EXPECT_EQ(f.contents(), std::make_pair(recordText({a}, {a}), rulesText({a})));
}

// More than 100 rules, a repeated id and a blank name are each refused, wherever the list comes
// from.
TEST(TriggerStore, InvalidListsAreRefused) {
    std::vector<TriggerRule> tooMany;
    for (int i = 0; i < 101; ++i)
        tooMany.push_back(namedRule("R" + std::to_string(i)));
    const auto a = namedRule("A");
    auto twin = namedRule("Twin");
    twin.id = a.id;
    auto blank = namedRule("A");
    blank.name = "  ";
    const std::vector<std::vector<TriggerRule>> lists{tooMany, {a, twin}, {blank}};

    for (const auto& list : lists) {
        {
            Files f;
            // A refused save fails before the directory is created.
            EXPECT_EQ(refusal([&] { f.store.save(list); }), TriggerStore::Messages::invalidRules);
            EXPECT_FALSE(std::filesystem::exists(f.directory));
        }
        {
            Files f; // found in the older file
            writeFile(f.legacy(), rulesText(list));
            // An invalid older file is not migrated: the current file is never written.
            EXPECT_EQ(refusal([&] { f.store.load(); }), TriggerStore::Messages::invalidRules);
            EXPECT_FALSE(std::filesystem::exists(f.current()));
        }
        {
            Files f; // found in the current record's rules, or its legacy list
            writeFile(f.current(), recordText(list, {}));
            EXPECT_EQ(refusal([&] { f.store.load(); }), TriggerStore::Messages::invalidRules);
            writeFile(f.current(), recordText({}, list));
            EXPECT_EQ(refusal([&] { f.store.load(); }), TriggerStore::Messages::invalidRules);
        }
    }
    // One hundred rules are fine.
    Files f;
    // With 100 rules, the limit itself, the list saves and loads.
    tooMany.pop_back();
    f.store.save(tooMany);
    EXPECT_EQ(f.store.load().size(), 100u);
}

// Each file in turn is grown one byte past maximumFileSize. Load and save both fail with
// UnreadableFile, which names the file and the reason, and neither file's size changes.
TEST(TriggerStore, OversizedFilesAreRefusedAndKept) {
    for (const char* name : {"triggers.json", "triggers-v2.json"}) {
        Files f;
        const auto a = namedRule("A");
        f.store.save({a});
        const auto big = f.directory / name;
        std::filesystem::resize_file(big, TriggerStore::maximumFileSize + 1);
        const auto sizes =
            std::make_pair(std::filesystem::file_size(f.current()), std::filesystem::file_size(f.legacy()));
        // Too large to read: the file is unreadable, named with the reason, and never replaced.
        const std::string reason = "the file is too large to read (" + big.string() + ").";
        for (const auto& operation : std::vector<std::function<void()>>{[&] { f.store.load(); },
                                                                          [&] { f.store.save({a}); }}) {
            try {
                operation();
                ADD_FAILURE() << name;
            } catch (const TriggerStore::UnreadableFile& unreadable) {
                EXPECT_EQ(unreadable.file(), big);
                EXPECT_EQ(std::string(unreadable.what()), reason);
            }
        }
        EXPECT_EQ(
            std::make_pair(std::filesystem::file_size(f.current()), std::filesystem::file_size(f.legacy())),
            sizes);
    }
}

TEST(TriggerStore, TextThatIsNotUTF8StillReadsBack) {
    // Names read from the system (process names, serial numbers, mount paths) may hold bytes
    // that are not UTF-8. Written as they were, the files could not be read back, and every
    // later load and save would fail; the writer stores U+FFFD for such bytes instead.
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        TriggerRule saved;
        TriggerRule loaded;
    };
    const Case cases[] = {
        {namedRule("A", {C::Process{"ma\xFFke"}}), namedRule("A", {C::Process{"ma" + replacement + "ke"}})},
        {namedRule("Caf\xC3"), namedRule("Caf" + replacement)},
        {namedRule("A", {C::DiskThroughput{1, true}, C::Volume{"/Volumes/\xED\xA0\x80"}}), // current file only
         namedRule("A", {C::DiskThroughput{1, true},
                    C::Volume{"/Volumes/" + replacement + replacement + replacement}})},
    };
    for (const auto& c : cases) {
        Files f;
        TriggerRule expected = c.loaded;
        // namedRule draws a fresh id each time, so the expected rule borrows the saved one's id.
        expected.id = c.saved.id;
        f.store.save({c.saved});
        EXPECT_EQ(f.store.load(), (std::vector<TriggerRule>{expected}));
        f.store.save({expected, namedRule("B")}); // and later saves go on working
        EXPECT_EQ(f.store.load().size(), 2u);
    }
}

TEST(TriggerStore, TooDeeplyNestedFilesFailToLoadAndAreKept) {
    const auto a = namedRule("A");
    for (const bool legacy : {true, false}) {
        Files saved;
        saved.store.save({a});
        const auto [currentText, legacyText] = saved.contents();
        // deepDocuments yields variants of the saved text nested 30,000 levels deep. Load and save
        // must both fail as unreadable and leave both files as they were.
        for (const auto& document : test::deepDocuments(30'000, legacy ? legacyText : currentText)) {
            SCOPED_TRACE(std::string(legacy ? "triggers.json: " : "triggers-v2.json: ") + document.shape);
            Files f;
            writeFile(f.current(), currentText);
            writeFile(f.legacy(), legacyText);
            writeFile(legacy ? f.legacy() : f.current(), document.text);
            const auto before = f.contents();
            EXPECT_THROW(f.store.load(), TriggerStore::UnreadableFile);
            EXPECT_THROW(f.store.save({a}), TriggerStore::UnreadableFile);
            EXPECT_EQ(f.contents(), before);
        }
    }
}

// At start, a file that cannot be read is set aside unread into recovery/ and named, and the load
// goes on without it: the other file still counts, and no later save replaces the unread one.
TEST(TriggerStore, LoadingSetsAsideAFileThatCannotBeRead) {
    const auto a = namedRule("A");
    const auto b = throughputRule("B"); // kept in the current file only
    enum class Bad { current, legacy, both };
    struct Case {
        const char* name;
        Bad bad;
        std::vector<TriggerRule> rules;
    };
    const Case cases[] = {
        {"the current file", Bad::current, {a}}, // the older file migrates
        {"the older file", Bad::legacy, {a, b}},
        {"both", Bad::both, {}},
    };
    // A record with a repeated key is refused by the parser with a message naming the key.
    const std::string duplicate = R"({"schemaVersion":1,"rules":[],"legacy":[],"rules":[]})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Files f;
        f.store.save({a, b});
        if (c.bad != Bad::legacy)
            writeFile(f.current(), duplicate);
        if (c.bad != Bad::current) {
            // A directory in place of the older file makes it unreadable without giving it any
            // content.
            std::filesystem::remove(f.legacy());
            std::filesystem::create_directory(f.legacy());
        }
        // Unlike load, this returns the rules it could still read, together with one entry for
        // each file moved into recovery/ with its reason.
        const auto loaded = f.store.loadSettingAside();
        EXPECT_EQ(loaded.rules, c.rules);
        ASSERT_EQ(loaded.setAside.size(), c.bad == Bad::both ? 2u : 1u);
        for (const auto& kept : loaded.setAside) {
            // The content moved unchanged: the duplicate-key text is readable from its new place,
            // and the directory stays a directory.
            EXPECT_EQ(kept.keptAs.parent_path(), f.directory / "recovery");
            if (kept.file == f.current()) {
                EXPECT_EQ(kept.reason, "Duplicate key \"rules\".");
                EXPECT_EQ(readFile(kept.keptAs), duplicate);
            } else {
                EXPECT_EQ(kept.file, f.legacy());
                EXPECT_TRUE(std::filesystem::is_directory(kept.keptAs));
            }
        }
        // With the bad files moved away, a save writes fresh files that load back the same rules.
        f.store.save(c.rules);
        EXPECT_EQ(f.store.load(), c.rules);
    }
}

// Refusals that keep both files on purpose set nothing aside, and neither does a file that
// cannot be moved: it stays, unread, and saves stay refused.
TEST(TriggerStore, LoadingSetsNothingAsideForARefusalOrWhenItCannot) {
    const auto a = namedRule("A");
    Files newer;
    newer.store.save({a});
    writeFile(newer.current(), recordText({a}, {a}, std::nullopt, 2));
    // A newer schema is a refusal, not an unreadable file, so nothing is moved and no recovery/
    // directory appears.
    EXPECT_EQ(refusal([&] { newer.store.loadSettingAside(); }), TriggerStore::Messages::newerVersion);
    EXPECT_FALSE(std::filesystem::exists(newer.directory / "recovery"));

    Files blocked;
    blocked.store.save({a});
    writeFile(blocked.legacy(), "[{not json");
    // A file where "recovery" goes, while another process holds the folder's repair.
    writeFile(blocked.directory / "recovery", "in the way");
    const FileDescriptor repair(::open(blocked.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(repair.get(), LOCK_EX), 0);
    const auto before = blocked.contents();
    EXPECT_THROW(blocked.store.loadSettingAside(), TriggerStore::UnreadableFile);
    EXPECT_THROW(blocked.store.save({a}), TriggerStore::UnreadableFile);
    EXPECT_EQ(blocked.contents(), before);
}
