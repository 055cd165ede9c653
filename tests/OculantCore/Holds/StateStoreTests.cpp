/*
 * Exercises StateStore, which keeps an engine snapshot in holds.json inside a given directory, and
 * StateFileEvents, which watches that folder for changes to one file. The tests pin the exact
 * compact bytes and private modes a save writes, a bit-exact round trip, and the errors for
 * undecodable, irregular or oversized files. They also check that a save writes only when the
 * bytes, or the file on disk, differ from what the store last saw. Further tests cover change
 * notices that stand in for looking at the file, setting aside an unread file before any save may
 * replace it, the size limit on saves and cutting over-long labels on load. Each test works in its
 * own TempDir.
 */
#include "OculantCore/Holds/StateFileEvents.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/Graphemes.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "support/DeepJSON.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace oculant;
using oculant::test::TempDir;

namespace {

// Builds a hold with only the required members. The id literal must be a valid UUID, because the
// parse result is dereferenced.
Hold hold(const char* id, HoldSource source, const char* label, double createdAt) {
    Hold h;
    h.id = *UUID::parse(id);
    h.source = source;
    h.label = label;
    h.createdAt = Date{createdAt};
    return h;
}

// A paused two-hold snapshot chosen so the saved text tests number and string formatting. Its
// exact bytes appear in SaveWritesCompactJSONWithPrivateModes.
EngineSnapshot sampleSnapshot() {
    EngineSnapshot snapshot;
    // 0.1 + 0.2 is 0.30000000000000004 as a double, which needs seventeen significant digits to
    // read back exactly.
    Hold timed =
        hold("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", HoldSource::cli, "Build/Test “nightly”", 0.1 + 0.2);
    // This literal has more digits than a double holds, and the saved form is the shortest text
    // for the stored double: 800000000.1234568.
    timed.expiry = Date{800'000'000.123456789};
    timed.displayAwake = true;
    timed.batteryOverride = true;
    timed.closedLid = true;
    snapshot.holds.push_back(timed);
    // No expiry or overrides, an empty label and a tiny negative date, written as -0.00012345,
    // which must survive without losing bits.
    snapshot.holds.push_back(
        hold("0F2C3A44-9D1B-4E55-8A6B-7C8D9E0F1A2B", HoldSource::appleScript, "", -1234.5e-7));
    snapshot.automationPaused = true;
    return snapshot;
}

// Waits until the clock that stamps change times has moved past `stamp`'s, so that an edit now
// cannot share its change time.
void stepPastChangeTime(const FileStamp& stamp) {
    // The change time in nanoseconds since the epoch; for example, 5 s and 7 ns give 5000000007.
    const long long changed = stamp.changedSeconds * 1'000'000'000LL + stamp.changedNanoseconds;
    // Polls the coarse real-time clock, yielding between reads, until the clock passes that
    // instant. If clock_gettime fails, the wait ends at once.
    for (timespec now{}; ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
                         now.tv_sec * 1'000'000'000LL + now.tv_nsec <= changed;)
        ::sched_yield();
}

// Rewrites the file in place with other bytes of the same length, then puts its times back.
void editInPlaceKeepingSizeAndTime(const std::filesystem::path& file) {
    // The times are taken before the edit so they can be put back afterwards.
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Makes the rewrite below get a later change time than the stamp the store holds.
    stepPastChangeTime(*fileStamp(file));
    std::string text = test::readFile(file);
    std::replace(text.begin(), text.end(), 'f', 't'); // "false" → "talse": same length
    // Opened without O_TRUNC and written with pwrite at offset 0, so the file keeps its inode and
    // length and only its bytes change.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    ::close(fd);
    // Restores the access and modification times. The change time cannot be set this way and still
    // moves forward.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Compares the doubles byte for byte, so any change in the bits, including the sign of a zero,
// fails even where == might not.
bool sameBits(Date a, Date b) {
    return std::memcmp(&a.secondsSince2001, &b.secondsSince2001, sizeof(double)) == 0;
}

} // namespace

// Loading only reads: a missing file gives the default snapshot, and the directory is not created.
TEST(StateStore, LoadWithoutAFileIsEmptyAndCreatesNothing) {
    TempDir dir;
    const StateStore store(dir / "state");
    // The file name is fixed as holds.json inside the directory the store was given.
    EXPECT_EQ(store.file(), dir / "state" / "holds.json");
    const EngineSnapshot snapshot = store.load();
    EXPECT_TRUE(snapshot.holds.empty());
    EXPECT_FALSE(snapshot.automationPaused);
    EXPECT_FALSE(std::filesystem::exists(dir / "state"));
}

TEST(StateStore, SaveWritesCompactJSONWithPrivateModes) {
    TempDir dir;
    const StateStore store(dir / "a" / "state");
    store.save(sampleSnapshot());
    // The exact bytes: members in declared order, no spaces, slash escaped as \/, non-ASCII quotes
    // left raw, and unset optional members omitted.
    EXPECT_EQ(
        test::readFile(store.file()),
        R"({"holds":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","source":"cli","label":"Build\/Test “nightly”",)"
        R"("createdAt":0.30000000000000004,"expiry":800000000.1234568,"displayAwake":true,)"
        R"("lowPowerOverride":false,"batteryOverride":true,"closedLid":true},)"
        R"({"id":"0F2C3A44-9D1B-4E55-8A6B-7C8D9E0F1A2B","source":"appleScript","label":"",)"
        R"("createdAt":-0.00012345,"displayAwake":false,"lowPowerOverride":false}],"automationPaused":true})");
    // Both directories the save had to create become private (0700), and the file becomes 0600.
    EXPECT_EQ(test::modeOf(dir / "a"), 0700u);
    EXPECT_EQ(test::modeOf(dir / "a" / "state"), 0700u);
    EXPECT_EQ(test::modeOf(store.file()), 0600u);
    // Nothing but holds.json is left in the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "a" / "state"), {}), 1);
}

TEST(StateStore, AnExistingDirectoryKeepsItsMode) {
    TempDir dir;
    std::filesystem::create_directory(dir / "state");
    ::chmod((dir / "state").c_str(), 0755);
    // An existing file with mode 0644 and other content. The save must replace it and tighten its
    // mode, but leave the directory it did not create at 0755.
    test::writeFile(dir / "state" / "holds.json", "old");
    ::chmod((dir / "state" / "holds.json").c_str(), 0644);
    StateStore(dir / "state").save(EngineSnapshot{});
    EXPECT_EQ(test::modeOf(dir / "state"), 0755u);
    EXPECT_EQ(test::modeOf(dir / "state" / "holds.json"), 0600u);
    // The default snapshot saves as an empty list and an unpaused flag.
    EXPECT_EQ(test::readFile(dir / "state" / "holds.json"), R"({"holds":[],"automationPaused":false})");
}

TEST(StateStore, RoundTripsBitForBit) {
    TempDir dir;
    const StateStore store(dir.path());
    const EngineSnapshot saved = sampleSnapshot();
    store.save(saved);
    const std::string first = test::readFile(store.file());

    const EngineSnapshot loaded = store.load();
    ASSERT_EQ(loaded.holds, saved.holds);
    EXPECT_TRUE(loaded.automationPaused);
    for (size_t i = 0; i < saved.holds.size(); ++i) {
        // Comparing each date's bits proves the save-load trip did no rounding, including on the
        // 0.30000000000000004 creation date.
        EXPECT_TRUE(sameBits(loaded.holds[i].createdAt, saved.holds[i].createdAt));
        if (saved.holds[i].expiry) {
            EXPECT_TRUE(sameBits(*loaded.holds[i].expiry, *saved.holds[i].expiry));
        }
    }
    // Members absent from the file stay unset on load rather than becoming defaults.
    EXPECT_FALSE(loaded.holds[1].expiry.has_value());
    EXPECT_FALSE(loaded.holds[1].batteryOverride.has_value());

    // Whether or not this save writes, the file must still hold the first save's exact bytes.
    store.save(loaded);
    EXPECT_EQ(test::readFile(store.file()), first);
}

TEST(StateStore, ReadsAnyMemberOrderWhiteSpaceAndUUIDCase) {
    TempDir dir;
    // Members in reversed order, extra white space and a lower-case id. closedLid is present as
    // false while the other overrides are absent.
    test::writeFile(dir / "holds.json", R"(
        { "automationPaused" : false,
          "holds" : [ { "lowPowerOverride": true, "displayAwake": false, "createdAt": 12.5,
                        "label": "x", "source": "url", "id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
                        "closedLid": false } ] }
    )");
    const EngineSnapshot snapshot = StateStore(dir.path()).load();
    ASSERT_EQ(snapshot.holds.size(), 1u);
    // The id is kept as a UUID and printed back in upper case, so the case used on disk is not
    // preserved.
    EXPECT_EQ(snapshot.holds[0].id.string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(snapshot.holds[0].source, HoldSource::url);
    EXPECT_EQ(snapshot.holds[0].createdAt, Date{12.5});
    // Present but false stays distinct from absent.
    EXPECT_EQ(snapshot.holds[0].closedLid, false);
    EXPECT_TRUE(snapshot.holds[0].lowPowerOverride);
}

TEST(StateStore, UndecodableFilesAreReportedAndLeftAlone) {
    // A hold prefix without createdAt; each date case below appends its own bad value.
    const std::string hold = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","source":"manual","label":"x",)"
                             R"("displayAwake":false,"lowPowerOverride":false,)";
    // Each text breaks one rule. There is a missing top-level member, a source in the wrong case
    // and a hold without an id. Dates are too large, overflow to infinity or are given as text,
    // and the pause flag is given as text. The last three are a cut-off object, an empty file and
    // an array at the top.
    const std::string contents[] = {
        R"({"holds":[]})",
        R"({"automationPaused":false})",
        R"({"holds":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","source":"Manual","label":"x","createdAt":0,)"
        R"("displayAwake":false,"lowPowerOverride":false}],"automationPaused":false})",
        R"({"holds":[{"source":"manual","label":"x","createdAt":0,"displayAwake":false,"lowPowerOverride":false}],)"
        R"("automationPaused":false})",
        // Hand-edited dates that must never reach the engine's arithmetic.
        R"({"holds":[)" + hold + R"("createdAt":0,"expiry":1e300}],"automationPaused":false})",
        R"({"holds":[)" + hold + R"("createdAt":0,"expiry":1e400}],"automationPaused":false})",
        R"({"holds":[)" + hold + R"("createdAt":-1e400}],"automationPaused":false})",
        R"({"holds":[)" + hold + R"("createdAt":"0"}],"automationPaused":false})",
        R"({"holds":[],"automationPaused":"false"})",
        R"({"holds":[],)",
        "",
        "[]",
    };
    for (const auto& text : contents) {
        TempDir dir;
        test::writeFile(dir / "holds.json", text);
        // Every such file makes load throw JSONDecodeError and stays byte for byte as it was, so
        // load never repairs or replaces it.
        EXPECT_THROW(StateStore(dir.path()).load(), JSONDecodeError) << text;
        EXPECT_EQ(test::readFile(dir / "holds.json"), text);
    }
}

TEST(StateStore, UnreadableFilesAreReadFailures) {
    TempDir dir;
    const StateStore store(dir.path());
    // Requires load to throw a FileError of the given kind. A successful load fails the test, and
    // so does any other exception, which escapes the lambda.
    const auto expectFileError = [&](FileError::Kind kind, const char* what) {
        try {
            store.load();
            ADD_FAILURE() << what << " loaded";
        } catch (const FileError& error) {
            EXPECT_EQ(error.kind(), kind) << what << ": " << error.what();
        }
    };

    // A FIFO is refused at once instead of blocking for a writer.
    ASSERT_EQ(::mkfifo(store.file().c_str(), 0600), 0);
    expectFileError(FileError::Kind::notRegularFile, "FIFO");
    std::filesystem::remove(store.file());

    // A directory at the file's path is refused as not a regular file.
    std::filesystem::create_directory(store.file());
    expectFileError(FileError::Kind::notRegularFile, "directory");
    std::filesystem::remove(store.file());

    test::writeFile(dir / "elsewhere.json", R"({"holds":[],"automationPaused":true})");
    // A symbolic link is refused even when it points at a valid snapshot, so load does not follow
    // it.
    std::filesystem::create_symlink(dir / "elsewhere.json", store.file());
    expectFileError(FileError::Kind::notRegularFile, "symbolic link");
    std::filesystem::remove(store.file());

    // A huge file is refused without being read whole.
    {
        // ftruncate sets the length to one byte over the limit without writing any data, so the
        // size alone must trigger the refusal.
        const int fd = ::open(store.file().c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(StateStore::maximumFileSize) + 1), 0);
        ::close(fd);
    }
    expectFileError(FileError::Kind::tooLarge, "oversized file");
    // Refusing a file does not remove it.
    EXPECT_TRUE(std::filesystem::exists(store.file()));
}

// A save of the bytes already on disk writes nothing; one that would change the file, or that
// finds the file changed, removed or its mode changed since, writes.
TEST(StateStore, SavesOnlyWhenTheFileWouldChange) {
    // Each row gives what happens to the file between two saves, whether the second save carries
    // the same snapshot, and whether that save must write.
    struct Case {
        const char* name;
        bool sameSnapshot;
        std::function<void(const std::filesystem::path&)> meanwhile;
        bool rewrites;
    };
    const Case cases[] = {
        {"the same state", true, [](const std::filesystem::path&) {}, false},
        {"another state", false, [](const std::filesystem::path&) {}, true},
        {"the file removed", true, [](const std::filesystem::path& f) { std::filesystem::remove(f); }, true},
        {"the file replaced", true, [](const std::filesystem::path& f) { writeFileAtomically(f, "{}"); }, true},
        {"the mode changed", true, [](const std::filesystem::path& f) { ::chmod(f.c_str(), 0644); }, true},
        {"the file edited in place, its size and time put back", true, editInPlaceKeepingSizeAndTime, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const StateStore store(dir.path());
        // The first save writes the default snapshot and records the file it left.
        store.save(EngineSnapshot{});
        c.meanwhile(store.file());
        // A removed file is stamped too, and any write after that must give a different stamp.
        const auto before = fileStamp(store.file());
        const EngineSnapshot next = c.sameSnapshot ? EngineSnapshot{} : sampleSnapshot();
        store.save(next);
        // A different stamp means the second save wrote; an equal one means it left the file
        // alone.
        EXPECT_EQ(fileStamp(store.file()) != before, c.rewrites) << c.name;
        // Whether or not it wrote, the file ends with mode 0600 and the general writer's bytes for
        // the second snapshot.
        EXPECT_EQ(test::modeOf(store.file()), 0600u) << c.name;
        EXPECT_EQ(test::readFile(store.file()), writeJSON(next.toJSON(DateEncoding::since2001))) << c.name;
    }
}

// A save of the snapshot just loaded leaves the file as it is (written by another program, with
// its own spacing), as long as it is still the file that was read and nothing was saved since.
TEST(StateStore, TheSnapshotJustLoadedIsNotWrittenBack) {
    const EngineSnapshot saved = sampleSnapshot();
    // The same holds as another program might write them: pause flag first, spaced, and ending in
    // a newline, so the bytes differ from what save would write.
    const std::string foreign = std::string("{ \"automationPaused\" : ") + (saved.automationPaused ? "true" : "false") +
                                ",\n  \"holds\" : " +
                                writeJSON(saved.toJSON(DateEncoding::since2001)["holds"]) + " }\n";
    struct Case {
        const char* name;
        std::function<void(const StateStore&, const std::filesystem::path&)> then;
        bool rewrites;
    };
    // Only an untouched file lets the save skip. A new file with the same bytes, a removal, or a
    // save of another snapshot in between each make it write.
    const Case cases[] = {
        {"nothing else", [](const StateStore&, const std::filesystem::path&) {}, false},
        {"the file replaced by the same bytes",
         [&](const StateStore&, const std::filesystem::path& f) { writeFileAtomically(f, foreign); }, true},
        {"the file removed", [](const StateStore&, const std::filesystem::path& f) { std::filesystem::remove(f); },
         true},
        {"another snapshot saved in between",
         [](const StateStore& s, const std::filesystem::path&) { s.save(EngineSnapshot{}); }, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const StateStore store(dir.path());
        writeFileAtomically(store.file(), foreign);
        // Loading the foreign text must give back the snapshot it was made from before the rest of
        // the case means anything.
        ASSERT_EQ(store.load(), saved) << c.name;
        c.then(store, store.file());
        const auto before = fileStamp(store.file());
        store.save(saved);
        EXPECT_EQ(fileStamp(store.file()) != before, c.rewrites) << c.name;
        // Either way, a fresh store reads the same snapshot back.
        EXPECT_EQ(StateStore(dir.path()).load(), saved) << c.name;
        if (!c.rewrites) {
            // A skipped save keeps the foreign spacing intact.
            EXPECT_EQ(test::readFile(store.file()), foreign) << c.name;
        }
    }
    // A snapshot other than the one read is written.
    TempDir dir;
    const StateStore store(dir.path());
    writeFileAtomically(store.file(), foreign);
    (void)store.load();
    EngineSnapshot changed = saved;
    changed.automationPaused = !saved.automationPaused;
    // After a load, a changed snapshot replaces the foreign text with the store's own compact
    // form.
    store.save(changed);
    EXPECT_EQ(test::readFile(store.file()), writeJSON(changed.toJSON(DateEncoding::since2001)));
}

// With change notices on, a save of the same bytes trusts the file as the save before found it,
// until a notice says it changed: the file removed meanwhile comes back only after the notice,
// or at once when notices are off again.
TEST(StateStore, ChangeNoticesReplaceLookingAtTheFile) {
    struct Case {
        const char* name;
        std::function<void(const StateStore&)> then; // after the file was removed
        bool rewrites;
    };
    // Each row's action runs after the file has been removed.
    const Case cases[] = {
        {"no notice yet", [](const StateStore&) {}, false},
        {"a notice of the change", [](const StateStore& s) { s.fileChanged(); }, true},
        {"notices turned off", [](const StateStore& s) { s.noticeChanges(false); }, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const StateStore store(dir.path());
        store.save(sampleSnapshot());
        // From here on, the store trusts its last look at the file until it is told of a change.
        store.noticeChanges(true);
        store.save(sampleSnapshot()); // looks once, and finds its own file
        // The file is removed behind the store's back, with no notice delivered.
        std::filesystem::remove(store.file());
        c.then(store);
        store.save(sampleSnapshot());
        // The file reappears only when the third save wrote: after a notice, or with notices off.
        // With neither, the save trusts the earlier look and writes nothing.
        EXPECT_EQ(std::filesystem::exists(store.file()), c.rewrites) << c.name;
    }
}

// The notices of one file of a folder: its own changes and the folder's end count, other
// files' do not.
TEST(StateFileEvents, NoticesChangesOfTheFileAndItsFolder) {
    // Each row gives a change made in the folder, whether drain must report it, and whether the
    // watch must survive it.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& folder)> change;
        bool concerned;
        bool stillWatching;
    };
    const Case cases[] = {
        {"written", [](const auto& f) { writeFileAtomically(f / "holds.json", "{}"); }, true, true},
        {"removed", [](const auto& f) { std::filesystem::remove(f / "holds.json"); }, true, true},
        {"mode changed", [](const auto& f) { ::chmod((f / "holds.json").c_str(), 0644); }, true, true},
        {"another file written", [](const auto& f) { test::writeFile(f / "history.jsonl", "x"); }, false, true},
        {"folder removed", [](const auto& f) { std::filesystem::remove_all(f); }, true, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto folder = dir / "state";
        std::filesystem::create_directory(folder);
        test::writeFile(folder / "holds.json", "{}");
        // Watches the folder, counting only events that concern holds.json.
        StateFileEvents events(folder, "holds.json");
        ASSERT_TRUE(events.watching()) << c.name;
        // Nothing has changed yet, so the first drain reports nothing.
        EXPECT_FALSE(events.drain()) << c.name;
        c.change(folder);
        // drain reports whether anything concerning the file arrived; a write to another file in
        // the folder must not count.
        EXPECT_EQ(events.drain(), c.concerned) << c.name;
        // Removing the folder counts as a change and ends the watch; the other changes leave it
        // running.
        EXPECT_EQ(events.watching(), c.stillWatching) << c.name;
    }
}

TEST(StateStore, SaveFailuresAreThrown) {
    TempDir dir;
    test::writeFile(dir / "file", "x");
    // A regular file where the directory should be, and a file as the parent of the directory:
    // both saves throw FileError, and the file keeps its content.
    EXPECT_THROW(StateStore(dir / "file").save(EngineSnapshot{}), FileError);
    EXPECT_THROW(StateStore(dir / "file" / "state").save(EngineSnapshot{}), FileError);
    EXPECT_EQ(test::readFile(dir / "file"), "x");

    EngineSnapshot broken;
    // A NaN creation date cannot be encoded, so the save throws and no file is left behind.
    broken.holds.push_back(hold("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", HoldSource::manual, "x",
                                std::numeric_limits<double>::quiet_NaN()));
    EXPECT_THROW(StateStore(dir / "state").save(broken), JSONEncodingError);
    EXPECT_FALSE(std::filesystem::exists(dir / "state" / "holds.json"));
}

TEST(StateStore, TooDeeplyNestedFilesFailToDecodeAndAreKept) {
    TempDir dir;
    const StateStore store(dir.path());
    store.save(sampleSnapshot());
    const std::string good = test::readFile(store.file());
    // Each deep variant the helper builds from the good text, labelled by its shape, must fail to
    // decode with JSONDecodeError and be left untouched.
    for (const auto& document : test::deepDocuments(50'000, good)) {
        test::writeFile(store.file(), document.text);
        EXPECT_THROW(store.load(), JSONDecodeError) << document.shape;
        EXPECT_EQ(test::readFile(store.file()), document.text) << document.shape;
    }
}

// One store through a series of snapshots: the holds it encoded before are reused only while
// they stay the same, and every encoding is the general writer's.
TEST(StateStore, EncodingReusesOnlyUnchangedHolds) {
    TempDir dir;
    const StateStore store(dir / "state");
    const EngineSnapshot sample = sampleSnapshot();
    // Copies the sample and applies one change, so each step differs from the sample in one way.
    const auto changed = [&](const std::function<void(EngineSnapshot&)>& change) {
        EngineSnapshot snapshot = sample;
        change(snapshot);
        return snapshot;
    };
    // A third hold whose label needs slash, backslash and quote escapes.
    const Hold third = hold("7C9E6679-7425-40DE-944B-E07FC1F90AE7", HoldSource::url, "a/b \\ \"c\"", 5);
    // The steps change one hold's expiry, label or override, add, reorder and remove holds, flip
    // the pause flag and return to earlier states. Any stale reuse of an earlier hold's encoding
    // would then give bytes the general writer does not.
    const std::pair<const char*, EngineSnapshot> steps[] = {
        {"empty", EngineSnapshot{}},
        {"two holds", sample},
        {"the same again", sample},
        {"an expiry moved", changed([](EngineSnapshot& s) { s.holds[0].expiry = Date{900'000'000}; })},
        {"a label changed", changed([](EngineSnapshot& s) { s.holds[1].label = "Renamed"; })},
        {"closed lid dropped", changed([](EngineSnapshot& s) { s.holds[0].closedLid.reset(); })},
        {"a hold added", changed([&](EngineSnapshot& s) { s.holds.push_back(third); })},
        {"order changed", changed([](EngineSnapshot& s) { std::swap(s.holds[0], s.holds[1]); })},
        {"a hold ended", changed([](EngineSnapshot& s) { s.holds.erase(s.holds.begin()); })},
        {"automation running", changed([](EngineSnapshot& s) { s.automationPaused = false; })},
        {"back to the sample", sample},
        {"empty again", EngineSnapshot{}},
    };
    for (const auto& [name, snapshot] : steps) {
        // encode alone must match the general writer, checked before save uses it.
        EXPECT_EQ(store.encode(snapshot), writeJSON(snapshot.toJSON(DateEncoding::since2001))) << name;
        store.save(snapshot);
        EXPECT_EQ(test::readFile(store.file()), writeJSON(snapshot.toJSON(DateEncoding::since2001))) << name;
    }
}

// What is written is always read back: a snapshot whose file would be larger than load reads is
// refused in words before anything is written, and the file keeps what it held.
TEST(StateStore, ASaveLargerThanTheReadLimitIsRefusedAndWritesNothing) {
    TempDir dir;
    const StateStore store(dir.path());
    store.save(sampleSnapshot());
    const std::string before = test::readFile(store.file());

    EngineSnapshot huge = sampleSnapshot();
    // A label as long as the whole file limit pushes the encoding over it, since the other members
    // add bytes.
    huge.holds[0].label = std::string(StateStore::maximumFileSize, 'a');
    try {
        store.save(huge);
        ADD_FAILURE() << "saved";
    } catch (const StateStore::SaveRefused& refusal) {
        const std::string text = refusal.what();
        // The refusal is a sentence that names too many holds as the cause.
        EXPECT_NE(text.find("too many holds"), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with(".")) << text;
    }
    // Nothing was written: the old file stays and still loads as the sample.
    EXPECT_EQ(test::readFile(store.file()), before);
    EXPECT_EQ(StateStore(dir.path()).load(), sampleSnapshot());
}

// A file load could not read is never saved over: saves are refused until it is set aside, unread,
// into recovery/ beside it; then they write again.
TEST(StateStore, AFileThatCouldNotBeReadIsSetAsideBeforeAnySaveReplacesIt) {
    using namespace std::string_literals;
    // The general writer's bytes for the sample, used to build a text with a duplicate member.
    const std::string good = writeJSON(sampleSnapshot().toJSON(DateEncoding::since2001));
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"a member named twice", good.substr(0, good.size() - 1) + ",\"holds\":[]}"},
        {"a NUL byte after the object", "{\"holds\":[],\"automationPaused\":false}\0junk"s},
        {"not JSON", "{not json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const StateStore store(dir.path());
        test::writeFile(store.file(), c.text);
        EXPECT_THROW(store.load(), JSONDecodeError);
        // A failed load marks the file as unread.
        EXPECT_TRUE(store.unreadFile());
        // While the file is unread, saves are refused and the file keeps its bytes.
        EXPECT_THROW(store.save(EngineSnapshot{{}, true}), StateStore::SaveRefused);
        EXPECT_EQ(test::readFile(store.file()), c.text);

        // Moves the file, unread, into a recovery folder beside it and returns its new path.
        const auto kept = store.setAsideUnread();
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->parent_path(), dir / "recovery");
        EXPECT_EQ(test::readFile(*kept), c.text);
        // Once the file is set aside, the store no longer has an unread file and saves write
        // again.
        EXPECT_FALSE(store.unreadFile());
        store.save(EngineSnapshot{{}, true});
        EXPECT_EQ(StateStore(dir.path()).load(), (EngineSnapshot{{}, true}));
    }
}

// Labels saved longer than a new hold's label may be (as earlier versions saved them) read back
// cut as a new label is, where a character ends, and load counts them; once saved, they read
// back as they are.
TEST(StateStore, LabelsLongerThanTheBoundAreCutWhereTheyAreRead) {
    // An "a" followed by combining acute accents until the text reaches three times the byte
    // bound: one character far too long to fit.
    std::string piledUp = "a";
    while (piledUp.size() < 3 * maximumBoundedTextBytes)
        piledUp += "\xCC\x81"; // U+0301
    struct Label {
        std::string saved;
        std::string read;
    };
    // Expected reads: labels up to 200 bytes are kept and 201 x's are cut to 200. The piled-up
    // character is dropped whole, and "Build " keeps only the part before it.
    const Label labels[] = {
        {"Build", "Build"},
        {std::string(200, 'x'), std::string(200, 'x')},
        {std::string(201, 'x'), std::string(200, 'x')},
        {piledUp, ""},
        {"Build " + piledUp, "Build "},
    };
    TempDir temp;
    std::string text = R"({"holds":[)";
    for (std::size_t i = 0; i < std::size(labels); ++i) {
        // The valid placeholder id is replaced with a random one, so each hold is distinct.
        Hold one = hold("E621E1F8-C36C-495A-93FC-0C247A3E6E50", HoldSource::cli, "", 1);
        one.id = UUID::random();
        one.label = labels[i].saved;
        // Written with the general writer, so the file holds the long labels exactly as saved.
        text += (i ? "," : "") + writeJSON(one.toJSON(DateEncoding::since2001));
    }
    text += R"(],"automationPaused":false})";
    test::writeFile(temp / "holds.json", text);
    const StateStore store(temp.path());
    EngineSnapshot snapshot = store.load();
    ASSERT_EQ(snapshot.holds.size(), std::size(labels));
    for (std::size_t i = 0; i < std::size(labels); ++i)
        EXPECT_EQ(snapshot.holds[i].label, labels[i].read) << i;
    // Three labels were cut: the 201-byte one and both that contain the piled-up character.
    EXPECT_EQ(store.labelsCut(), 3u);

    // Flipping the pause flag makes the snapshot differ from the one loaded, so the save writes.
    snapshot.automationPaused = true;
    store.save(snapshot);
    EXPECT_EQ(store.load(), snapshot);
    // The saved labels are now within the bound, so the next load cuts none and the count returns
    // to zero.
    EXPECT_EQ(store.labelsCut(), 0u);
}
