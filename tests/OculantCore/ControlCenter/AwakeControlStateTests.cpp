/*
 * Checks AwakeControlState, which sums up an EngineSnapshot's holds and paused flag together with
 * an app pid. It also checks AwakeControlStateStore, which writes that summary as compact JSON to
 * awake.json in its directory and reads it back only when every field is valid. A shared store is
 * placed in the directory a lookup returns for the application group, and
 * applicationGroupContainer resolves that directory under a simulated root or under the XDG data
 * home.
 */
#include "OculantCore/ControlCenter/ApplicationGroupContainer.h"
#include "OculantCore/ControlCenter/AwakeControlStateStore.h"
#include "OculantPlatform/Foundation/Files.h"
#include "support/DeepJSON.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace oculant;
using oculant::test::modeOf;
using oculant::test::readFile;
using oculant::test::TempDir;
using oculant::test::writeFile;

namespace {

// Builds a hold with a fresh random id; it never expires when expiry is nullopt.
Hold holdUntil(std::optional<double> expiry) {
    Hold h;
    h.id = UUID::random();
    h.label = "Hold";
    if (expiry)
        h.expiry = Date{*expiry};
    return h;
}

// Ten and eleven hours in seconds, 36000 and 39600, used as expiry dates.
constexpr double ten = 10 * 3600, eleven = 11 * 3600;

} // namespace

TEST(AwakeControlState, BuiltFromASnapshot) {
    const AwakeControlState none(EngineSnapshot{{}, true}, 42);
    EXPECT_EQ(none.schemaVersion, 1);
    EXPECT_EQ(none.appPID, 42);
    EXPECT_TRUE(none.automationPaused);
    EXPECT_FALSE(none.hasIndefiniteHold);
    EXPECT_FALSE(none.latestExpiry);
    EXPECT_FALSE(none.isAwake(Date{0}, true));

    // The holds are given latest first, so latestExpiry must be the largest expiry rather than
    // simply the first one. isAwake is true a minute before it, false at the exact expiry, and
    // false whenever its second argument is false.
    const AwakeControlState timed(EngineSnapshot{{holdUntil(eleven), holdUntil(ten)}, false}, 42);
    EXPECT_FALSE(timed.hasIndefiniteHold);
    EXPECT_EQ(timed.latestExpiry, Date{eleven});
    EXPECT_TRUE(timed.isAwake(Date{eleven - 60}, true));
    EXPECT_FALSE(timed.isAwake(Date{eleven}, true));
    EXPECT_FALSE(timed.isAwake(Date{eleven - 60}, false));

    // A single hold with no expiry, in any position, makes the state indefinite and leaves
    // latestExpiry empty.
    for (const auto& holds : {std::vector<Hold>{holdUntil(ten), holdUntil(std::nullopt), holdUntil(eleven)},
                              std::vector<Hold>{holdUntil(std::nullopt), holdUntil(eleven)}}) {
        const AwakeControlState indefinite(EngineSnapshot{holds, false}, 42);
        EXPECT_TRUE(indefinite.hasIndefiniteHold);
        EXPECT_FALSE(indefinite.latestExpiry);
        EXPECT_TRUE(indefinite.isAwake(Date{1e9}, true));
        EXPECT_FALSE(indefinite.isAwake(Date{1e9}, false));
    }
}

TEST(AwakeControlStateStore, WritesExactlyTheRecordsKeys) {
    TempDir temp;
    // The directory does not exist yet; write creates it along with its parent.
    const AwakeControlStateStore store(temp / "container" / "direct");
    AwakeControlState state(EngineSnapshot{{holdUntil(ten + 0.5)}, false}, 4321);
    store.write(state);

    const auto file = store.directory() / "awake.json";
    // Keys come in a fixed order with no spaces, and the fraction of 36000.5 is kept.
    EXPECT_EQ(readFile(file),
              R"({"schemaVersion":1,"appPID":4321,"automationPaused":false,"hasIndefiniteHold":false,)"
              R"("latestExpiry":36000.5})");
    // Only the owner can reach the record: the file is 0600 and the directory 0700.
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(store.directory()), 0700u);
    EXPECT_EQ(store.read(), state);

    state = AwakeControlState(EngineSnapshot{{holdUntil(std::nullopt)}, true}, 4321);
    store.write(state);
    // latestExpiry is left out entirely when there is none.
    EXPECT_EQ(readFile(file), R"({"schemaVersion":1,"appPID":4321,"automationPaused":true,"hasIndefiniteHold":true})");
    EXPECT_EQ(store.read(), state);

    // A folder that cannot be made is reported.
    writeFile(temp / "plain", "x");
    // The parent is a regular file, so creating the directory fails and write throws FileError.
    EXPECT_THROW(AwakeControlStateStore(temp / "plain" / "direct").write(state), FileError);
}

TEST(AwakeControlStateStore, UnusableFilesReadAsAbsent) {
    TempDir temp;
    const AwakeControlStateStore store(temp.path());
    EXPECT_FALSE(store.read()); // no file

    const std::string good = R"({"schemaVersion":1,"appPID":7,"automationPaused":false,"hasIndefiniteHold":true})";
    writeFile(temp / "awake.json", good);
    ASSERT_TRUE(store.read());
    EXPECT_EQ(store.read()->appPID, 7);

    // Each of these is refused: schema 2, a pid that is zero, negative or past 32 bits (4294967297
    // is 2^32 + 1), a missing hasIndefiniteHold, a number where a boolean belongs, a string
    // expiry, text that is not JSON, an empty file, and a valid record padded past the size limit.
    const std::string bad[] = {
        R"({"schemaVersion":2,"appPID":7,"automationPaused":false,"hasIndefiniteHold":true})",
        R"({"schemaVersion":1,"appPID":0,"automationPaused":false,"hasIndefiniteHold":true})",
        R"({"schemaVersion":1,"appPID":-3,"automationPaused":false,"hasIndefiniteHold":true})",
        R"({"schemaVersion":1,"appPID":4294967297,"automationPaused":false,"hasIndefiniteHold":true})",
        R"({"schemaVersion":1,"appPID":7,"automationPaused":false})",
        R"({"schemaVersion":1,"appPID":7,"automationPaused":0,"hasIndefiniteHold":true})",
        R"({"schemaVersion":1,"appPID":7,"automationPaused":false,"hasIndefiniteHold":false,"latestExpiry":"soon"})",
        "not json",
        "",
        good + std::string(16'384, ' '), // over the size limit, even though it would decode
    };
    for (const auto& contents : bad) {
        writeFile(temp / "awake.json", contents);
        EXPECT_FALSE(store.read()) << contents.substr(0, 120);
    }

    // Not a regular file.
    std::filesystem::remove(temp / "awake.json");
    std::filesystem::create_directory(temp / "awake.json");
    EXPECT_FALSE(store.read());
}

TEST(AwakeControlStateStore, SharedStoreLivesInTheGroupContainer) {
    EXPECT_EQ(AwakeControlStateStore::appGroup, "Z9T4Q7R2KV.com.tarnquill.oculant.controls");
    EXPECT_EQ(AwakeControlStateStore::hostBundleID, "com.tarnquill.oculant");
    EXPECT_EQ(AwakeControlStateStore::controlKind, "com.tarnquill.oculant.awake-control");

    std::string asked;
    // The lookup is asked for the app group, and the store lives in a direct subdirectory of
    // whatever it returns.
    const auto store = AwakeControlStateStore::shared([&](std::string_view group) {
        asked = group;
        return std::optional<std::filesystem::path>("/containers/x");
    });
    EXPECT_EQ(asked, "Z9T4Q7R2KV.com.tarnquill.oculant.controls");
    ASSERT_TRUE(store);
    EXPECT_EQ(store->directory(), "/containers/x/direct");

    // A lookup that finds no container yields no store.
    EXPECT_FALSE(AwakeControlStateStore::shared([](std::string_view) { return std::optional<std::filesystem::path>(); }));
}

TEST(ApplicationGroupContainer, FollowsTheSimulatedMacThenXDGDataHome) {
    TempDir temp;
    const std::string group(AwakeControlStateStore::appGroup);
    const SimulatedRoot root = temp.path();
    {
        const UserEnvironment user{.dataHome = "/elsewhere"};
        // With a simulated root, dataHome is ignored and the container sits under group-containers
        // in the root.
        EXPECT_EQ(applicationGroupContainer(root, user, group), temp.path() / "group-containers" / group);

        // The application and the extension meet in the same file.
        const auto lookup = AwakeControlStateStore::containerLookup(root, user);
        // Two stores made from the same lookup read what the other wrote.
        const auto store = AwakeControlStateStore::shared(lookup);
        ASSERT_TRUE(store);
        const AwakeControlState state(EngineSnapshot{{holdUntil(std::nullopt)}, false}, 99);
        store->write(state);
        EXPECT_TRUE(std::filesystem::exists(temp.path() / "group-containers" / group / "direct" / "awake.json"));
        EXPECT_EQ(AwakeControlStateStore::shared(lookup)->read(), state);
    }
    // Without a root, an absolute dataHome is used, with oculant/group-containers under it.
    EXPECT_EQ(applicationGroupContainer(std::nullopt, UserEnvironment{.dataHome = (temp / "data").string()}, group),
              temp / "data" / "oculant" / "group-containers" / group);
    // A missing, empty or relative dataHome falls back to .local/share under home.
    for (const std::optional<std::string>& unusable : {std::optional<std::string>(), std::optional<std::string>(""),
                                                       std::optional<std::string>("relative/data")}) {
        const UserEnvironment user{.home = (temp / "home").string(), .dataHome = unusable};
        EXPECT_EQ(applicationGroupContainer(std::nullopt, user, group),
                  temp / "home" / ".local" / "share" / "oculant" / "group-containers" / group);
    }
    // Group names that are empty, dot or dot-dot, or that contain a slash, give no container.
    for (const char* name : {"", ".", "..", "a/b", "../escape"})
        EXPECT_FALSE(applicationGroupContainer(root, UserEnvironment{}, name)) << name;
}

TEST(AwakeControlStateStore, TooDeeplyNestedFilesReadAsAbsent) {
    using namespace oculant::test;
    TempDir temp;
    const AwakeControlStateStore store(temp.path());
    const std::string good =
        R"({"schemaVersion":1,"appPID":7,"automationPaused":false,"hasIndefiniteHold":true})";
    // Deep, yet inside the 16 KiB the store reads; extra members would otherwise be ignored.
    const std::string deep = nestedArrays(7'000);
    // The deep value is tried alone, as a leading member before a good record, and as mixed
    // nesting; each must be refused because of its depth.
    const std::string files[] = {deep, withLeadingMember(good, deep),
                                 withLeadingMember(good, nestedMixed(4'000))};
    for (const auto& contents : files) {
        // Keeps each file under the size limit, so depth alone explains why it reads as absent.
        ASSERT_LE(contents.size(), AwakeControlStateStore::maximumFileBytes);
        writeFile(temp / "awake.json", contents);
        EXPECT_FALSE(store.read()) << contents.substr(0, 60);
    }
}
