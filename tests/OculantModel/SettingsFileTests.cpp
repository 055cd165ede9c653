/*
 * Tests loading and saving settings.json in a state folder. load returns a SettingsLoad holding
 * the settings, an optional message and, for a file it cannot read, a recovery issue with default
 * settings; the file itself is left untouched. save writes compact JSON with private modes and
 * returns the FileStamp of what it wrote. Given the stamp of the file last read or written, save
 * first moves anything else standing at the path into a recovery folder and passes each moved path
 * to a callback. keepUnreadableCopy moves whatever is at the path into that folder under a fresh
 * UUID name, after which a save writes a new file in its place.
 */
#include "OculantPlatform/Foundation/Files.h"
#include "OculantModel/SettingsFile.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "support/DeepJSON.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace oculant;
using oculant::test::modeOf;
using oculant::test::readFile;
using oculant::test::TempDir;
using oculant::test::writeFile;

namespace fs = std::filesystem;

namespace {

// Lists a folder's entries, or none when the folder does not exist, so tests can count leftovers
// without failing on a missing folder.
std::vector<fs::path> filesIn(const fs::path& directory) {
    std::vector<fs::path> files;
    if (fs::exists(directory))
        for (const auto& entry : fs::directory_iterator(directory))
            files.push_back(entry.path());
    return files;
}

} // namespace

TEST(SettingsFile, MissingFileGivesDefaultsAndWritesNothing) {
    TempDir dir;
    // Neither construction nor loading a missing file creates the state folder.
    const SettingsFile settings(dir / "state");
    EXPECT_EQ(settings.file(), dir / "state" / "settings.json");
    EXPECT_EQ(settings.load(), SettingsLoad{});
    EXPECT_FALSE(fs::exists(dir / "state"));
}

TEST(SettingsFile, ReadableFileIsTakenWithoutRecovery) {
    TempDir dir;
    writeFile(dir / "settings.json", R"({"batteryFloor":5,"presets":[60,30]})");
    const SettingsLoad load = SettingsFile(dir.path()).load();
    EXPECT_FALSE(load.recoveryIssue);
    EXPECT_FALSE(load.message);
    // Loading normalises the values: a floor of 5 reads as 10 and the presets come back sorted.
    // The file keeps its original text.
    EXPECT_EQ(load.settings.batteryFloor, 10);
    EXPECT_EQ(load.settings.presets, (std::vector<int>{30, 60}));
    EXPECT_EQ(readFile(dir / "settings.json"), R"({"batteryFloor":5,"presets":[60,30]})") << "not rewritten";
}

TEST(SettingsFile, UnreadableFilesEnterRecoveryWithDefaults) {
    const char* contents[] = {
        "",
        "not json",
        "{\"glyph\":\"owl\"}",
        "{\"batteryFloorIgnoresAC\":null,\"batteryFloor\":50}",
        "{\"countdownFormat\":1}",
        "{\"shortcuts\":[\"toggle\"]}",
        "[1,2]",
        "{\"dockMode\":\"\xC3\x28\"}", // not UTF-8
    };
    for (const char* text : contents) {
        SCOPED_TRACE(text);
        TempDir dir;
        writeFile(dir / "settings.json", text);
        const SettingsLoad load = SettingsFile(dir.path()).load();
        ASSERT_TRUE(load.recoveryIssue);
        EXPECT_FALSE(load.recoveryIssue->empty());
        // The message is the recovery issue behind a fixed prefix, and the settings are the
        // defaults.
        EXPECT_EQ(load.message, "Couldn't read settings: " + *load.recoveryIssue);
        EXPECT_EQ(load.settings, AppSettings());
        EXPECT_EQ(readFile(dir / "settings.json"), text) << "the unreadable file is left alone";
    }
}

TEST(SettingsFile, FilesThatCannotBeReadEnterRecovery) {
    TempDir dir;
    // A folder, a symbolic link and an oversized file at the path all count as unreadable, even
    // when the link points at a valid document.
    fs::create_directories(dir / "settings.json");
    EXPECT_TRUE(SettingsFile(dir.path()).load().recoveryIssue) << "a directory in place of the file";

    TempDir linked;
    writeFile(linked / "real.json", "{}");
    fs::create_symlink(linked / "real.json", linked / "settings.json");
    EXPECT_TRUE(SettingsFile(linked.path()).load().recoveryIssue) << "a symbolic link";

    TempDir large;
    // The padding alone is maximumFileSize bytes, so with the braces and key around it the file is
    // just over the limit.
    writeFile(large / "settings.json", "{\"x\":\"" + std::string(SettingsFile::maximumFileSize, 'a') + "\"}");
    EXPECT_TRUE(SettingsFile(large.path()).load().recoveryIssue) << "larger than the limit";
}

// The settings file reads as the control socket reads a request: a member named twice, or a NUL
// byte after the object (which the general reader would take for the end), makes it unreadable,
// never read as its last value or its first part.
TEST(SettingsFile, AMemberNamedTwiceOrANulByteEntersRecovery) {
    using namespace std::string_literals;
    // The NUL sits right after the 19-byte first object. It gives a JSON error with a byte
    // position, not a duplicate-key issue.
    const std::pair<std::string, const char*> cases[] = {
        {R"({"batteryFloor":50,"batteryFloor":0})", "Duplicate key \"batteryFloor\"."},
        {R"({"feedback":{"notifications":true,"notifications":false}})", "Duplicate key \"notifications\"."},
        {"{\"batteryFloor\":50}\0{\"batteryFloor\":0}"s, "The data isn't valid JSON (at byte 20)."},
    };
    for (const auto& [text, issue] : cases) {
        SCOPED_TRACE(issue);
        TempDir dir;
        writeFile(dir / "settings.json", text);
        const SettingsLoad load = SettingsFile(dir.path()).load();
        EXPECT_EQ(load.recoveryIssue, issue);
        EXPECT_EQ(load.settings, AppSettings());
    }
}

// The reset sets aside whatever stands at the path, unread: a file too large to read, or a folder.
TEST(SettingsFile, TheRecoveryResetSetsAsideWhatCannotBeRead) {
    TempDir dir;
    const SettingsFile file(dir.path());
    writeFile(dir / "settings.json", "{");
    // Grows the file past the limit. The copy still moves it whole, at its full size, and nothing
    // is left at the path.
    fs::resize_file(dir / "settings.json", SettingsFile::maximumFileSize + 1);
    ASSERT_TRUE(file.load().recoveryIssue);
    const fs::path large = file.keepUnreadableCopy();
    EXPECT_EQ(fs::file_size(large), SettingsFile::maximumFileSize + 1);
    EXPECT_FALSE(fs::exists(dir / "settings.json"));

    // Next, a folder at the path: the copy moves the folder with its contents, and a save
    // afterwards writes a fresh file that loads as defaults.
    fs::create_directory(dir / "settings.json");
    writeFile(dir / "settings.json" / "inside", "x");
    ASSERT_TRUE(file.load().recoveryIssue);
    const fs::path folder = file.keepUnreadableCopy();
    EXPECT_EQ(readFile(folder / "inside"), "x");
    file.save(AppSettings());
    EXPECT_EQ(file.load(), SettingsLoad{});
}

// A stored shortcut set that fails validation loads as stored, with the message; the hot keys
// leave it uninstalled.
TEST(SettingsFile, InvalidStoredShortcutsLoadAsStoredWithAMessage) {
    struct Case {
        const char* shortcuts;
        const char* text;
    };
    // The first set gives two actions one combination. The second is refused for its modifiers.
    // Each set fails with the text shown.
    const Case cases[] = {
        {R"(["toggle",{"keyCode":2,"modifiers":6400,"keyName":"D"},"stop",{"keyCode":2,"modifiers":6400,"keyName":"X"}])",
         "That shortcut is already assigned to another Oculant action."},
        {R"(["toggle",{"keyCode":2,"modifiers":2560,"keyName":"D"}])",
         "Include Ctrl or Meta with a key. Record another shortcut."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortcuts);
        TempDir dir;
        const std::string text = std::string(R"({"motion":"off","shortcuts":)") + c.shortcuts + "}";
        writeFile(dir / "settings.json", text);
        const SettingsLoad load = SettingsFile(dir.path()).load();
        EXPECT_FALSE(load.recoveryIssue);
        EXPECT_EQ(load.message, std::string("Saved shortcuts were disabled: ") + c.text);
        // The loaded shortcuts equal a fresh parse of the same JSON, so nothing was dropped or
        // replaced.
        EXPECT_EQ(load.settings.shortcuts, shortcutsFromJSON(parseJSON(c.shortcuts)));
        EXPECT_EQ(load.settings.motion, Motion::off) << "the rest of the file is kept";
        EXPECT_EQ(readFile(dir / "settings.json"), text);
    }
}

// Sections that their own validation refuses load as written, without a message, and a save
// of the loaded value writes them back as they were.
TEST(SettingsFile, SectionsOutOfRangeLoadAsWrittenAndSaveBackUnchanged) {
    TempDir dir;
    // The fields checked below come back exactly as written, with nothing clamped or filled in.
    const std::string feedback =
        R"({"notifications":true,"sessionStarts":true,"sessionEnds":true,"triggerStarts":true,"triggerEnds":true,)"
        R"("guardStops":true,"includeAutomation":false,"reminderMinutes":5000,"startSound":true,"endSound":false,)"
        R"("extendSound":false,"startChoice":{"custom":{"id":"1D0F2A9C-3B4E-4C5D-8E6F-7A8B9C0D1E2F","name":""}},)"
        R"("endChoice":{"rest":{}},"extendChoice":{"extended":{}}})";
    const std::string driveAlive =
        R"({"enabled":true,"intervalSeconds":10,"onlyWhileAwake":false,"volumes":[{"id":"uuid:A","name":"Backup",)"
        R"("path":"\/media\/Backup","mode":"always","grant":"AQID"}]})";
    writeFile(dir / "settings.json", R"({"feedback":)" + feedback + R"(,"driveAlive":)" + driveAlive + "}");
    const SettingsFile file(dir.path());
    const SettingsLoad load = file.load();
    EXPECT_FALSE(load.message);
    EXPECT_FALSE(load.recoveryIssue);
    EXPECT_EQ(load.settings.feedback.reminderMinutes, 5000);
    EXPECT_EQ(load.settings.feedback.startChoice.name, "");
    EXPECT_EQ(load.settings.driveAlive.intervalSeconds, 10);
    ASSERT_EQ(load.settings.driveAlive.volumes.size(), 1u);
    EXPECT_EQ(load.settings.driveAlive.volumes[0].mode, DriveAliveMode::always);
    EXPECT_EQ(load.settings.driveAlive.volumes[0].grant, (std::vector<std::uint8_t>{1, 2, 3}));

    file.save(load.settings);
    const JSON written = parseJSON(readFile(dir / "settings.json"));
    // The sections are compared as parsed JSON, so member order and escapes such as \/ do not
    // matter.
    EXPECT_EQ(written["feedback"], parseJSON(feedback));
    EXPECT_EQ(written["driveAlive"], parseJSON(driveAlive));
}

TEST(SettingsFile, SaveWritesCompactPrivateFileThatReadsBack) {
    TempDir dir;
    // Two folder levels are missing. save creates both with 0700 and writes the file with 0600.
    const SettingsFile file(dir / "a" / "state");
    AppSettings settings;
    settings.shortcuts.clear();
    settings.dockMode = "never";
    file.save(settings);
    EXPECT_EQ(modeOf(dir / "a"), 0700u);
    EXPECT_EQ(modeOf(dir / "a" / "state"), 0700u);
    EXPECT_EQ(modeOf(file.file()), 0600u);
    const std::string text = readFile(file.file());
    // Compact output means exactly writeJSON of toJSON. An emptied shortcut list is still written
    // as an empty array rather than left out.
    EXPECT_EQ(text, writeJSON(settings.toJSON()));
    EXPECT_NE(text.find(R"("shortcuts":[])"), std::string::npos);
    const SettingsLoad load = file.load();
    EXPECT_EQ(load.settings, settings);
    EXPECT_FALSE(load.message);
}

TEST(SettingsFile, SaveKeepsTheModeOfAnExistingDirectoryAndReplacesTheFile) {
    TempDir dir;
    // A folder that already exists keeps its 0755. Only the file gets 0600.
    fs::permissions(dir.path(), fs::perms(0755));
    writeFile(dir / "settings.json", "garbage");
    // The one-argument save replaces the existing file directly: afterwards only settings.json is
    // in the folder, with no recovery folder beside it.
    SettingsFile(dir.path()).save(AppSettings());
    EXPECT_EQ(modeOf(dir.path()), 0755u);
    EXPECT_EQ(modeOf(dir / "settings.json"), 0600u);
    EXPECT_EQ(SettingsFile(dir.path()).load(), SettingsLoad{});
    EXPECT_EQ(filesIn(dir.path()).size(), 1u) << "no temporary file left behind";
}

TEST(SettingsFile, SaveFailureReachesTheCaller) {
    TempDir dir;
    writeFile(dir / "blocker", "a file where the directory should be");
    // A file where a folder is needed makes save throw FileError.
    EXPECT_THROW(SettingsFile(dir / "blocker" / "state").save(AppSettings()), FileError);
}

TEST(SettingsFile, RecoveryCopyKeepsTheUnreadableBytesAndTheResetWritesDefaults) {
    TempDir dir;
    const std::string unreadable = "{\"glyph\":\"owl\", \"bytes\":\"\xE2\x80\x99\"}\n";
    writeFile(dir / "settings.json", unreadable);
    ::chmod((dir / "settings.json").c_str(), 0640);
    const SettingsFile file(dir.path());
    ASSERT_TRUE(file.load().recoveryIssue);

    const fs::path copy = file.keepUnreadableCopy();
    EXPECT_EQ(copy.parent_path(), dir / "recovery");
    const std::string name = copy.filename().string();
    // The name is "settings-", a 36-character UUID and ".json", 50 characters in all.
    ASSERT_EQ(name.size(), std::string("settings-").size() + 36 + std::string(".json").size());
    EXPECT_EQ(name.substr(0, 9), "settings-");
    EXPECT_EQ(name.substr(45), ".json");
    const auto id = UUID::parse(name.substr(9, 36));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->string(), name.substr(9, 36)) << "upper-case canonical form";
    EXPECT_EQ(readFile(copy), unreadable);
    EXPECT_EQ(modeOf(copy), 0640u) << "the kept file is moved as it was";
    EXPECT_EQ(modeOf(dir / "recovery"), 0700u);

    // After the copy, a save writes defaults and leaves the copy untouched.
    file.save(AppSettings());
    EXPECT_EQ(file.load(), SettingsLoad{});
    EXPECT_EQ(readFile(copy), unreadable);
}

TEST(SettingsFile, RecoveryCopiesNeverOverwriteEachOtherAndTightenTheFolder) {
    TempDir dir;
    fs::create_directories(dir / "recovery");
    // An existing recovery folder with 0755 is tightened to 0700 by the first copy.
    fs::permissions(dir / "recovery", fs::perms(0755));
    writeFile(dir / "settings.json", "first");
    const SettingsFile file(dir.path());
    const fs::path first = file.keepUnreadableCopy();
    EXPECT_EQ(modeOf(dir / "recovery"), 0700u);
    writeFile(dir / "settings.json", "second");
    const fs::path second = file.keepUnreadableCopy();
    // Each copy gets a new UUID name, so the second does not replace the first.
    EXPECT_NE(first, second);
    EXPECT_EQ(readFile(first), "first");
    EXPECT_EQ(readFile(second), "second");
}

TEST(SettingsFile, RecoveryCopyOfAMissingFileFailsAndWritesNothing) {
    TempDir dir;
    const SettingsFile file(dir.path());
    // A missing file fails with a missing-kind FileError naming settings.json, and no recovery
    // folder is made.
    try {
        file.keepUnreadableCopy();
        FAIL() << "expected a read error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::missing);
        EXPECT_NE(std::string(error.what()).find("settings.json"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir / "recovery"));
}

TEST(SettingsFile, TooDeeplyNestedFilesEnterRecovery) {
    // deepDocuments wraps a readable document in deep nesting of several shapes. Each one must
    // fail with a nesting issue, and the file is left as written.
    for (const auto& document :
         oculant::test::deepDocuments(50'000, R"({"batteryFloor":20,"presets":[60,30]})")) {
        SCOPED_TRACE(document.shape);
        TempDir dir;
        writeFile(dir / "settings.json", document.text);
        const SettingsLoad load = SettingsFile(dir.path()).load();
        ASSERT_TRUE(load.recoveryIssue);
        EXPECT_NE(load.recoveryIssue->find("nested too deeply"), std::string::npos) << *load.recoveryIssue;
        EXPECT_EQ(load.message, "Couldn't read settings: " + *load.recoveryIssue);
        EXPECT_EQ(load.settings, AppSettings());
        EXPECT_EQ(readFile(dir / "settings.json"), document.text) << "the unreadable file is left alone";
    }
}

// A save over settings.json keeps, unread and as it was, whatever stands there that is not the
// file last read or written (the stamp it was given): an edit in place, even one that puts the
// size and the time back, a replacement, a mode change alone, a file or link made where there
// was none. The file it knows, or none at all, is simply replaced. A folder stays where it is and
// the save fails, as one over holds.json does.
TEST(SettingsFile, ASaveKeepsWhatItNeitherReadNorWrote) {
    // read: the file was loaded and its stamp taken. saved: a save wrote it and returned the
    // stamp. none: no file, and no stamp.
    enum class Start { read, saved, none };
    struct Case {
        const char* name;
        Start start;
        std::function<void(const fs::path&)> change; // none: left as it was
        std::string kept;                            // what is kept; empty: nothing
    };
    const std::string read = R"({"batteryFloor":20})";
    const Case cases[] = {
        {"the file read", Start::read, nullptr, ""},
        {"the file saved", Start::saved, nullptr, ""},
        {"no file", Start::none, nullptr, ""},
        {"edited in place", Start::read, [](const fs::path& p) { writeFile(p, R"({"batteryFloor":30})"); },
         R"({"batteryFloor":30})"},
        {"edited with its size and time put back", Start::read,
         [](const fs::path& p) {
             struct stat st {};
             ASSERT_EQ(::stat(p.c_str(), &st), 0);
             writeFile(p, R"({"batteryFloor":40})");
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
         },
         R"({"batteryFloor":40})"},
        {"replaced", Start::saved,
         [](const fs::path& p) {
             // The replacement has a duplicate key and would not load. It is kept byte for byte
             // all the same.
             writeFile(p.parent_path() / "other", "{\"glyph\":\"owl\",\"glyph\":\"bug-eyes\"}");
             fs::rename(p.parent_path() / "other", p);
         },
         "{\"glyph\":\"owl\",\"glyph\":\"bug-eyes\"}"},
        {"its mode changed", Start::saved, [](const fs::path& p) { ASSERT_EQ(::chmod(p.c_str(), 0), 0); },
         "saved"},
        {"made where there was none", Start::none,
         [](const fs::path& p) { writeFile(p, std::string("{\0}", 3)); }, std::string("{\0}", 3)},
        {"a link made where there was none", Start::none,
         [](const fs::path& p) { fs::create_symlink(p.parent_path() / "elsewhere.json", p); }, "link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const SettingsFile file(dir.path());
        AppSettings settings;
        settings.batteryFloor = 50;
        std::optional<FileStamp> known;
        std::string savedText;
        if (c.start == Start::read) {
            writeFile(file.file(), read);
            ASSERT_FALSE(file.load(known).recoveryIssue);
            ASSERT_TRUE(known.has_value());
        } else if (c.start == Start::saved) {
            // The first save has nothing to keep, so its callback fails the test if called. Its
            // returned stamp becomes the known one.
            known =
                file.save(AppSettings(), std::nullopt, [](const fs::path&) { FAIL() << "nothing to keep"; });
            savedText = readFile(file.file());
        }
        if (c.change)
            c.change(file.file());

        std::vector<fs::path> kept;
        // The save under test gets the known stamp, and every path it sets aside is collected in
        // kept.
        const FileStamp written =
            file.save(settings, known, [&](const fs::path& path) { kept.push_back(path); });
        // The returned stamp matches the new file, and the recovery folder holds exactly the paths
        // the callback was given.
        EXPECT_EQ(fileStamp(file.file()), written);
        EXPECT_EQ(file.load().settings, settings);
        EXPECT_EQ(filesIn(dir / "recovery"), kept);
        if (c.kept.empty()) {
            EXPECT_TRUE(kept.empty());
            continue;
        }
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].parent_path(), dir / "recovery");
        EXPECT_TRUE(kept[0].filename().string().starts_with("settings-")) << kept[0];
        if (c.kept == "link") {
            EXPECT_EQ(fs::read_symlink(kept[0]), dir / "elsewhere.json");
        } else if (c.kept == "saved") {
            EXPECT_EQ(modeOf(kept[0]), 0u);
            ::chmod(kept[0].c_str(), 0600);
            EXPECT_EQ(readFile(kept[0]), savedText);
        } else {
            EXPECT_EQ(readFile(kept[0]), c.kept);
        }
    }
}

// The stamp a load gives is the file's when it read one, and none when there was none or it
// could not be read: a later save then keeps whatever stands there.
TEST(SettingsFile, TheStampOfAFileReadIsNoneWhenThereIsNoneOrItCannotBeRead) {
    struct Case {
        const char* name;
        std::optional<std::string> text;
        bool known;
    };
    const Case cases[] = {
        {"none", std::nullopt, false},
        {"unreadable", "{", false},
        {"readable", "{}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const SettingsFile file(dir.path());
        if (c.text)
            writeFile(file.file(), *c.text);
        // The stamp starts with a value, so a load without a readable file has to reset it to
        // nullopt rather than leave it alone.
        std::optional<FileStamp> stamp = FileStamp{};
        file.load(stamp);
        EXPECT_EQ(stamp.has_value(), c.known);
        if (c.known) {
            EXPECT_EQ(stamp, fileStamp(file.file()));
        }
    }
}

TEST(SettingsFile, ASaveLeavesAFolderInItsPlaceAndFails) {
    TempDir dir;
    const SettingsFile file(dir.path());
    // With a folder at the path, save throws without calling the callback. The folder keeps its
    // contents, and no recovery folder appears.
    fs::create_directory(file.file());
    writeFile(file.file() / "inside", "the user's");
    bool kept = false;
    EXPECT_THROW(file.save(AppSettings(), std::nullopt, [&](const fs::path&) { kept = true; }), FileError);
    EXPECT_FALSE(kept);
    EXPECT_EQ(readFile(file.file() / "inside"), "the user's");
    EXPECT_FALSE(fs::exists(dir / "recovery"));
}
