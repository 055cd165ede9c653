/*
 * Exercises AssertionTable, which keeps each process's power assertions as a JSON record file
 * named by its pid in one folder, and reads every record there to list and count assertions. One
 * table creates, sets, copies and releases assertions. Timeouts run on a ManualClock, and rewrites
 * show as a new inode. Several properties set at once must apply together or not at all. A forked
 * child shows records crossing processes, and hand-written records test liveness by pid start time
 * and boot ID. The rest covers malformed or oversized files, folder privacy, the default folder,
 * and unreachable or deeply nested input.
 */
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/PowerManagement/AssertionTable.h"
#include "OculantPlatform/Processes/RunningProcess.h"
#include "OculantPlatform/Simulation/RuntimeDirectory.h"
#include "support/DeepJSON.h"
#include "support/ManualExecutor.h"
#include "support/TempDir.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace oculant;
using oculant::test::ManualClock;
using oculant::test::TempDir;

namespace {

// Builds the properties each test creates assertions with. A positive timeout adds TimeoutSeconds
// with the release action; the default 0 leaves the assertion untimed. The level 255 is accepted,
// while 3 is refused further down.
JSON properties(const std::string& name, double timeout = 0) {
    JSON p = JSON::object();
    p["AssertType"] = "PreventUserIdleSystemSleep";
    p["AssertLevel"] = 255;
    p["AssertName"] = name;
    if (timeout > 0) {
        p["TimeoutSeconds"] = timeout;
        p["TimeoutAction"] = "TimeoutActionRelease";
    }
    return p;
}

// Gives the AssertName of each assertion the listing holds for pid, in listing order. The result
// is empty both when the listing fails and when pid has no entry, so callers cannot tell those
// apart through it.
std::vector<std::string> namesOf(AssertionTable& table, std::int32_t pid) {
    std::vector<std::string> names;
    const auto listing = table.copyAssertionsByProcess();
    if (!listing || !listing->count(pid))
        return names;
    for (const JSON& p : listing->at(pid))
        names.push_back(p["AssertName"].get<std::string>());
    return names;
}

// Strips trailing newlines from the kernel's boot ID so that records built with it match the
// current boot.
std::string currentBootID() {
    std::string id = test::readFile("/proc/sys/kernel/random/boot_id");
    while (!id.empty() && id.back() == '\n')
        id.pop_back();
    return id;
}

// A record another process might have left in the table.
std::string recordText(std::int32_t pid, std::uint64_t startTime, const std::string& bootID,
                       const std::string& name) {
    // One assertion with id 1, a timer start of 0 and untimed properties, wrapped in a record that
    // claims pid, startTime and bootID; written straight to disk, it stands for another process's
    // file.
    JSON item = JSON::object();
    item["id"] = 1;
    item["timerStart"] = 0;
    item["properties"] = properties(name);
    JSON record = JSON::object();
    record["pid"] = pid;
    record["startTime"] = startTime;
    record["bootID"] = bootID;
    record["assertions"] = JSON::array({item});
    return writeJSON(record);
}

} // namespace

TEST(AssertionTable, CreatesSetsCopiesAndReleasesTheCallersAssertions) {
    TempDir dir;
    AssertionTable table(dir / "assertions");
    AssertionID first = 0, second = 0;
    // Both creations succeed with distinct nonzero ids, and the first one also creates the folder.
    ASSERT_EQ(table.createWithProperties(properties("Oculant: build"), first), assertionReturn::success);
    ASSERT_EQ(table.createWithProperties(properties("Oculant: backup"), second), assertionReturn::success);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    // A folder the table creates gets mode 0700.
    EXPECT_EQ(test::modeOf(dir / "assertions"), 0700u);

    EXPECT_EQ(table.copyProperties(first), properties("Oculant: build"));
    EXPECT_EQ(table.setProperty(first, "Details", JSON("build, test")), assertionReturn::success);
    EXPECT_EQ((*table.copyProperties(first))["Details"], "build, test");
    // Listing order follows creation order, and the Details set just before shows up in the copy.
    EXPECT_EQ(namesOf(table, ::getpid()), (std::vector<std::string>{"Oculant: build", "Oculant: backup"}));
    const auto status = table.copyAssertionsStatus();
    ASSERT_TRUE(status);
    // The status counts assertions per type, and a type with none is still present with 0.
    EXPECT_EQ(status->at("PreventUserIdleSystemSleep"), 1);
    EXPECT_EQ(status->at("PreventUserIdleDisplaySleep"), 0);

    EXPECT_EQ(table.release(first), assertionReturn::success);
    EXPECT_EQ(table.copyProperties(first), std::nullopt);
    // Releasing twice is not a quiet success; the second call reports notFound, as does setting a
    // property on the released id.
    EXPECT_EQ(table.release(first), assertionReturn::notFound);
    EXPECT_EQ(table.setProperty(first, "AssertName", JSON("x")), assertionReturn::notFound);
    EXPECT_EQ(table.release(second), assertionReturn::success);
    EXPECT_TRUE(table.copyAssertionsByProcess()->empty());
    // Releasing the last assertion deletes the pid's record file instead of leaving an empty one.
    EXPECT_FALSE(std::filesystem::exists(dir / ("assertions/" + std::to_string(::getpid()) + ".json")))
        << "a process without assertions leaves no record";
}

TEST(AssertionTable, RefusesPropertiesItCannotKeep) {
    TempDir dir;
    AssertionTable table(dir.path());
    AssertionID id = 0;
    // Each is refused: an array instead of an object, a missing, empty or non-string type, level
    // 3, a negative timeout, and a non-string name.
    for (const char* text : {R"([])", R"({})", R"({"AssertType": ""})", R"({"AssertType": 1})",
                             R"({"AssertType": "PreventUserIdleSystemSleep", "AssertLevel": 3})",
                             R"({"AssertType": "PreventUserIdleSystemSleep", "TimeoutSeconds": -1})",
                             R"({"AssertType": "PreventUserIdleSystemSleep", "AssertName": 7})"})
        EXPECT_EQ(table.createWithProperties(JSON::parse(text), id), assertionReturn::badArgument) << text;

    ASSERT_EQ(table.createWithProperties(properties("ok"), id), assertionReturn::success);
    // The type cannot change after creation, even to another valid type.
    EXPECT_EQ(table.setProperty(id, "AssertType", JSON("PreventUserIdleDisplaySleep")),
              assertionReturn::badArgument);
    EXPECT_EQ(table.copyProperties(id), properties("ok"))
        << "a refused change leaves the assertion as it was";

    // A name that is not UTF-8 is kept with U+FFFD in place of the bad bytes.
    ASSERT_EQ(table.createWithProperties(properties(std::string("bad \xff utf-8")), id), assertionReturn::success);
    EXPECT_EQ(table.copyProperties(id), properties("bad \xEF\xBF\xBD utf-8"));
}

TEST(AssertionTable, AnAssertionLapsesWhenItsTimeoutPassesOnTheContinuousClock) {
    TempDir dir;
    ManualClock clock;
    AssertionTable table(dir.path(), clock);
    AssertionID id = 0;
    // A 30 s timeout with the release action, so this assertion can lapse.
    ASSERT_EQ(table.createWithProperties(properties("timed", 30), id), assertionReturn::success);

    clock.sleep(29); // the continuous clock runs through sleep
    EXPECT_TRUE(table.copyProperties(id));
    // Setting the timeout starts it again.
    ASSERT_EQ(table.setProperty(id, "TimeoutSeconds", JSON(30.0)), assertionReturn::success);
    // advance moves the same continuous clock as sleep. This is 58 s after creation but 29 s after
    // the restart, so the assertion survives only because setting the timeout restarted it.
    clock.advance(29);
    EXPECT_TRUE(table.copyProperties(id));
    EXPECT_EQ(namesOf(table, ::getpid()).size(), 1u);

    // Exactly 30 s after the restart it lapses: reaching the timeout is enough, without passing
    // it.
    clock.sleep(1);
    EXPECT_EQ(table.copyProperties(id), std::nullopt);
    EXPECT_TRUE(namesOf(table, ::getpid()).empty());
    // A lapsed assertion no longer counts in the status either.
    EXPECT_EQ(table.copyAssertionsStatus()->at("PreventUserIdleSystemSleep"), 0);
    EXPECT_EQ(table.setProperty(id, "TimeoutSeconds", JSON(30.0)), assertionReturn::notFound)
        << "a lapsed assertion cannot be refreshed";

    // Without the release action, or with no timeout, nothing lapses.
    JSON logOnly = properties("log only", 5);
    // With TimeoutActionLog the 5 s timeout does not remove the assertion.
    logOnly["TimeoutAction"] = "TimeoutActionLog";
    AssertionID kept = 0, untimed = 0;
    ASSERT_EQ(table.createWithProperties(logOnly, kept), assertionReturn::success);
    ASSERT_EQ(table.createWithProperties(properties("untimed"), untimed), assertionReturn::success);
    // 3600 s is far past the 5 s timeout, yet both assertions stay.
    clock.advance(3600);
    EXPECT_TRUE(table.copyProperties(kept));
    EXPECT_TRUE(table.copyProperties(untimed));
}

// A refresh that changes no byte of the record leaves the file alone (no rewrite, no fsync); an
// atomic rewrite shows as a new inode.
TEST(AssertionTable, RewritesTheRecordOnlyWhenItsBytesChange) {
    TempDir dir;
    ManualClock clock;
    AssertionTable table(dir.path(), clock);
    AssertionID id = 0;
    ASSERT_EQ(table.createWithProperties(properties("same", 90), id), assertionReturn::success);
    const auto record = dir.path() / (std::to_string(::getpid()) + ".json");
    // Returns 0 when stat fails, so the check that follows also proves the record exists.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(record.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto first = inode();
    ASSERT_NE(first, 0u);

    // Each step advances the clock, sets one property and expects a rewrite only if the record's
    // bytes changed. Setting the same name never rewrites. Restarting the 90 s timeout at time 0
    // gives the same start and no rewrite, but at 20 s the start moves and the file is rewritten.
    // A new name always rewrites.
    const struct {
        const char* key;
        JSON value;
        double elapsed;
        bool rewritten;
    } steps[] = {
        {"AssertName", JSON("same"), 0, false},
        {"TimeoutSeconds", JSON(90.0), 0, false}, // restarted at the instant it started
        {"AssertName", JSON("same"), 20, false},
        {"TimeoutSeconds", JSON(90.0), 0, true}, // 20 s later: the timeout moves on
        {"AssertName", JSON("other"), 0, true},
    };
    auto before = first;
    for (const auto& step : steps) {
        clock.advance(step.elapsed);
        ASSERT_EQ(table.setProperty(id, step.key, step.value), assertionReturn::success);
        EXPECT_EQ(inode() != before, step.rewritten) << step.key << " after " << step.elapsed << " s";
        // Taken after each step, so every step compares with the one before it rather than with
        // the first inode.
        before = inode();
    }
}

// Several properties set at once are one change: all of them, or none when one is refused.
TEST(AssertionTable, SetsSeveralPropertiesAsOneChange) {
    TempDir dir;
    ManualClock clock;
    AssertionTable table(dir.path(), clock);
    AssertionID id = 0;
    ASSERT_EQ(table.createWithProperties(properties("before", 30), id), assertionReturn::success);
    // The snapshot every refused change is compared against.
    const JSON before = *table.copyProperties(id);

    // Each document holds something refused: an array, level 3, a change of type, a negative
    // timeout or a non-string name. The valid keys beside them must not be applied, as the
    // equality check after each call shows.
    for (const char* text : {R"([])", R"({"AssertName": "after", "AssertLevel": 3})",
                             R"({"AssertName": "after", "AssertType": "PreventUserIdleDisplaySleep"})",
                             R"({"TimeoutSeconds": -1, "Details": "after"})", R"({"AssertName": 7})"}) {
        EXPECT_EQ(table.setProperties(id, JSON::parse(text)), assertionReturn::badArgument) << text;
        EXPECT_EQ(table.copyProperties(id), before) << text;
    }
    // An id the table never issued gives notFound, not badArgument.
    EXPECT_EQ(table.setProperties(id + 1000, JSON::parse(R"({"AssertName": "after"})")),
              assertionReturn::notFound);

    // Created at 0 with 30 s, the timeout is set again at 20 s, so it now lapses at 50 s, while
    // the first start would have ended it at 30 s.
    clock.advance(20);
    ASSERT_EQ(table.setProperties(id, JSON::parse(R"({"TimeoutSeconds": 30, "AssertName": "after",
                                                      "Details": "a, b"})")),
              assertionReturn::success);
    // TimeoutSeconds equals the earlier value, so only the name and Details differ from the
    // snapshot.
    JSON after = before;
    after["AssertName"] = "after";
    after["Details"] = "a, b";
    EXPECT_EQ(table.copyProperties(id), after);
    clock.advance(29);
    // At 49 s the assertion still exists, and at 50 s it is gone.
    EXPECT_TRUE(table.copyProperties(id)) << "the timeout started again when it was set";
    clock.advance(1);
    EXPECT_EQ(table.copyProperties(id), std::nullopt);
}

TEST(AssertionTable, ProcessesSeeEachOthersAssertionsUntilTheOwnerIsKilled) {
    TempDir dir;
    AssertionTable table(dir / "assertions");
    AssertionID mine = 0;
    ASSERT_EQ(table.createWithProperties(properties("parent"), mine), assertionReturn::success);

    // report carries the child's one-byte verdict. hold only keeps the child alive: the parent
    // never writes to it, so the child's read blocks until it is killed.
    int report[2], hold[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        ::close(hold[1]);
        // The child opens its own table on the same folder, so each process sees the other's
        // assertions only through the record files.
        AssertionTable own(dir / "assertions");
        AssertionID id = 0;
        const bool created = own.createWithProperties(properties("child"), id) == assertionReturn::success;
        const auto listing = own.copyAssertionsByProcess();
        const bool seesParent = listing && listing->count(parent) == 1;
        const char answer = created && seesParent ? 'Y' : 'N';
        (void)!::write(report[1], &answer, 1);
        char ignored;
        (void)!::read(hold[0], &ignored, 1); // waits until the parent kills it
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(hold[0]);
    char answer = 0;
    // This blocks until the child has written its verdict, which it does only after creating its
    // assertion, so the listings below already include it.
    ASSERT_EQ(::read(report[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'Y') << "the child created its assertion and saw the parent's";
    EXPECT_EQ(namesOf(table, child), std::vector<std::string>{"child"});
    EXPECT_EQ(namesOf(table, parent), std::vector<std::string>{"parent"});

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(report[0]);
    ::close(hold[1]);
    // Once the child is killed and reaped, its record is ignored even though the file is still
    // there, as the check below confirms.
    EXPECT_TRUE(namesOf(table, child).empty()) << "a killed owner's assertions are released";
    EXPECT_EQ(namesOf(table, parent), std::vector<std::string>{"parent"});

    // The next change by a live process removes the dead owner's record.
    const auto childRecord = dir / ("assertions/" + std::to_string(child) + ".json");
    EXPECT_TRUE(std::filesystem::exists(childRecord));
    // A change by the live parent is what removes the dead child's file.
    ASSERT_EQ(table.release(mine), assertionReturn::success);
    EXPECT_FALSE(std::filesystem::exists(childRecord));
}

TEST(AssertionTable, AReusedPidOrAnEarlierBootKeepsNothingAlive) {
    TempDir dir;
    AssertionTable table(dir.path());
    // The parent of the test process is a live process other than this one, and its real start
    // time makes the hand-written record count.
    const std::int32_t other = ::getppid();
    const auto startTime = RunningProcess::startTime(other);
    ASSERT_TRUE(startTime);
    const auto file = dir / (std::to_string(other) + ".json");

    test::writeFile(file, recordText(other, *startTime, currentBootID(), "live"));
    EXPECT_EQ(namesOf(table, other), std::vector<std::string>{"live"});

    // A start time one tick off looks like the pid now belongs to another process, so the record
    // keeps nothing alive.
    test::writeFile(file, recordText(other, *startTime + 1, currentBootID(), "reused pid"));
    EXPECT_TRUE(namesOf(table, other).empty());
    // A boot ID that is not the current one means the record comes from an earlier boot.
    test::writeFile(file,
                    recordText(other, *startTime, "00000000-0000-0000-0000-000000000000", "earlier boot"));
    EXPECT_TRUE(namesOf(table, other).empty());
}

TEST(AssertionTable, IgnoresFilesThatDoNotFit) {
    TempDir dir;
    AssertionTable table(dir.path());
    const std::int32_t other = ::getppid();
    const auto startTime = *RunningProcess::startTime(other);
    const std::string good = recordText(other, startTime, currentBootID(), "good");

    // Files that must be skipped, each beside the one good record.
    test::writeFile(dir / (std::to_string(other) + ".json"), good);
    // Each file breaks one rule. It may not be JSON, its pid may not match its name, or it may be
    // one byte over recordLimit. It may have a fractional id, a name with a leading zero, a suffix
    // other than .json, or be a FIFO or a link to the good record.
    test::writeFile(dir / "1.json", "not json");
    test::writeFile(dir / "2.json",
                    recordText(other, startTime, currentBootID(), "pid does not match the name"));
    test::writeFile(dir / "3.json", std::string(AssertionTable::recordLimit + 1, ' '));
    test::writeFile(dir / "4.json",
                    R"({"pid": 4, "startTime": 1, "bootID": "x", "assertions": [{"id": 1.5}]})");
    test::writeFile(dir / "0123.json", good);
    test::writeFile(dir / "notes.txt", good);
    ::mkfifo((dir / "5.json").c_str(), 0600);
    std::filesystem::create_symlink(dir / (std::to_string(other) + ".json"), dir / "6.json");

    const auto listing = table.copyAssertionsByProcess();
    ASSERT_TRUE(listing);
    // Only the good record's process is listed; the symlink to it does not count twice.
    ASSERT_EQ(listing->size(), 1u);
    EXPECT_EQ(namesOf(table, other), std::vector<std::string>{"good"});
}

TEST(AssertionTable, KeepsItsFolderPrivateAndRefusesALinkedFolder) {
    TempDir dir;
    std::filesystem::create_directory(dir / "assertions");
    ::chmod((dir / "assertions").c_str(), 0755);
    AssertionTable table(dir / "assertions");
    AssertionID id = 0;
    ASSERT_EQ(table.createWithProperties(properties("x"), id), assertionReturn::success);
    // The table narrows an existing folder of its own to 0700.
    EXPECT_EQ(test::modeOf(dir / "assertions"), 0700u);

    TempDir elsewhere;
    // A folder reached through a symlink is refused for writing and for reading, and nothing is
    // written to the folder it points at.
    std::filesystem::create_directory_symlink(elsewhere.path(), dir / "linked");
    AssertionTable linked(dir / "linked");
    EXPECT_EQ(linked.createWithProperties(properties("x"), id), assertionReturn::notPrivileged);
    EXPECT_EQ(linked.copyAssertionsByProcess(), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));

    // A folder another user owns is not ours to trust (needs root to set up).
    std::filesystem::create_directory(dir / "foreign");
    // Giving the folder to uid 12345 works only as root; otherwise the test ends here, with the
    // earlier checks already passed.
    if (::chown((dir / "foreign").c_str(), 12345, 12345) != 0)
        GTEST_SKIP() << "changing the owner needs root";
    AssertionTable foreign(dir / "foreign");
    EXPECT_EQ(foreign.createWithProperties(properties("x"), id), assertionReturn::notPrivileged);
    EXPECT_EQ(foreign.copyAssertionsByProcess(), std::nullopt);
}

TEST(AssertionTable, DefaultFolderFollowsTheSimulatedRootThenTheRuntimeFolder) {
    // The fallback when no usable runtime folder is given, kept apart per effective user.
    const std::string fallback = "/tmp/oculant-" + std::to_string(::geteuid()) + "/assertions";
    const struct {
        SimulatedRoot root;
        std::optional<std::string> runtime; // XDG_RUNTIME_DIR as the entry read it
        std::filesystem::path directory;
    } cases[] = {
        {std::filesystem::path("/sim"), "/run/user/1000", "/sim/assertions"},
        {std::nullopt, "/run/user/1000", "/run/user/1000/oculant/assertions"},
        {std::nullopt, "relative/path", fallback},
        {std::nullopt, "", fallback},
        {std::nullopt, std::nullopt, fallback},
    };
    // A simulated root wins whatever XDG_RUNTIME_DIR says; an absolute runtime folder gives its
    // oculant/assertions; a relative, empty or unset one gives the /tmp fallback.
    for (const auto& c : cases) {
        const UserEnvironment user{.runtimeDirectory = c.runtime};
        EXPECT_EQ(AssertionTable::defaultDirectory(runtimeDirectory(c.root, user)), c.directory)
            << c.runtime.value_or("unset");
    }
}

TEST(AssertionTable, AFolderThatCannotBeReachedListsNothingWithoutThrowing) {
    TempDir dir;
    // A symlink pointing at itself, so every path under it fails to resolve.
    std::filesystem::create_symlink(dir / "loop", dir / "loop"); // resolving it fails with ELOOP
    AssertionTable table(dir / "loop" / "assertions");
    // Starts engaged, so the nullopt seen afterwards proves the call returned nullopt and did not
    // leave the value alone.
    std::optional<std::map<std::int32_t, std::vector<JSON>>> listing{std::in_place};
    EXPECT_NO_THROW(listing = table.copyAssertionsByProcess());
    EXPECT_EQ(listing, std::nullopt);
    std::optional<std::map<std::string, std::int64_t>> status{std::in_place};
    EXPECT_NO_THROW(status = table.copyAssertionsStatus());
    EXPECT_EQ(status, std::nullopt);
    AssertionID id = 0;
    // Creating fails too; only that it does not succeed is checked, not which code it returns.
    EXPECT_NE(table.createWithProperties(properties("x"), id), assertionReturn::success);
}

TEST(AssertionTable, IgnoresTooDeeplyNestedRecords) {
    TempDir dir;
    AssertionTable table(dir.path());
    const std::int32_t other = ::getppid();
    const auto startTime = *RunningProcess::startTime(other);
    const std::string good = recordText(other, startTime, currentBootID(), "good");
    const std::string file = std::to_string(other) + ".json";
    test::writeFile(dir / file, good);
    ASSERT_EQ(namesOf(table, other), std::vector<std::string>{"good"});

    // A deep member in the properties, which may hold other keys, followed by the real ones.
    std::string deepProperties = good;
    // 14 is the length of the searched text, so the deep member goes right after the opening brace
    // of properties, before the real keys.
    deepProperties.insert(deepProperties.find("\"properties\":{") + 14,
                          "\"Deep\":" + test::nestedArrays(50'000) + ",");
    // Each entry pairs a shape name with a document nested 50,000 levels deep in some way around
    // the good record.
    auto documents = test::deepDocuments(50'000, good);
    documents.push_back({"deep property", deepProperties});
    for (const auto& document : documents) {
        test::writeFile(dir / file, document.text);
        const auto listing = table.copyAssertionsByProcess();
        // A deep record still leaves the listing usable, but the whole record is dropped, not only
        // its deep member.
        ASSERT_TRUE(listing) << document.shape;
        EXPECT_TRUE(listing->empty()) << document.shape;
    }
}
