/*
 * Tests DriveAliveContent, which turns Facts (settings, mounted drives, scheduler statuses, pause,
 * awake, refreshing and a read issue) into listed and not-mounted rows, notes and validation
 * texts. It also tests the settings edits selecting and withMode, and DriveAliveVolumeList, which
 * runs discovery on worker threads and hands results back through a posting function. The helpers
 * drive and chosen build discovered mounts and stored selections. GatedDiscovery blocks each
 * discovery until the test releases it, so the tests decide when a result exists. ListFixture
 * posts into a ManualExecutor and tears down in the order the worker thread needs.
 */
#include "OculantServices/DriveAlive/DriveAliveError.h"
#include "OculantModel/Settings/DriveAliveContent.h"
#include "OculantModel/Settings/DriveAliveVolumeList.h"
#include "support/ManualExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <condition_variable>
#include <mutex>

using namespace oculant;
using namespace oculant::test;

namespace {

// The path is always "/media/" plus the name, so a row's detail starts with that mount point.
MountedDrive drive(const std::string& id, const std::string& name, bool readOnly = false) {
    MountedDrive made;
    made.volume.id = id;
    made.volume.name = name;
    made.volume.path = "/media/" + name;
    made.readOnly = readOnly;
    return made;
}

// A stored selection whose name "Stored <id>" and path differ from any discovered mount. That lets
// tests tell stored records from discovered ones, and it is the name the invalid notes quote.
DriveAliveVolume chosen(const std::string& id, DriveAliveMode mode = DriveAliveMode::inherit) {
    DriveAliveVolume volume;
    volume.id = id;
    volume.name = "Stored " + id;
    volume.path = "/media/old";
    volume.mode = mode;
    return volume;
}

} // namespace

// Status priority per the rows: two mounts with one identity outrank read-only, and both mean no
// writes. Unselected, or Drive Alive off, reads "Off", then "Paused", then the scheduler's status
// or "Waiting". Without an awake hold, inherit and awakeOnly wait for one, while always does not.
// The switch is disabled only for an unselected ambiguous or read-only mount, so a selected one
// can still be turned off.
TEST(DriveAliveContent, StatusesInOrderAndSwitchEnabling) {
    struct Case {
        const char* name;
        bool readOnly;
        bool twice;
        bool selected;
        bool enabled;
        bool paused;
        bool awake;
        DriveAliveMode mode;
        std::optional<std::string> schedulerStatus;
        std::string status;
        bool switchEnabled;
    };
    using M = DriveAliveMode;
    const Case cases[] = {
        {"ambiguous before read-only", true, true, false, true, false, true, M::inherit, {},
         "Multiple mounts have this identity. No writes.", false},
        {"ambiguous but selected can be turned off", false, true, true, true, false, true, M::inherit, {},
         "Multiple mounts have this identity. No writes.", true},
        {"read-only", true, false, false, true, false, true, M::inherit, {}, "Read-only. No writes.", false},
        {"read-only but selected", true, false, true, true, false, true, M::inherit, {}, "Read-only. No writes.", true},
        {"not selected", false, false, false, true, false, true, M::inherit, {}, "Off", true},
        {"drive alive off", false, false, true, false, false, true, M::always, {}, "Off", true},
        {"paused", false, false, true, true, true, true, M::always, {}, "Paused", true},
        {"eligible, not pulsed yet", false, false, true, true, false, true, M::inherit, {}, "Waiting", true},
        {"eligible, pulsed", false, false, true, true, false, true, M::inherit, "Active", "Active", true},
        {"always without a hold", false, false, true, true, false, false, M::always, {}, "Waiting", true},
        {"inherit without a hold", false, false, true, true, false, false, M::inherit, "Active",
         "Waiting for an awake hold", true},
        {"awake only without a hold", false, false, true, true, false, false, M::awakeOnly, {},
         "Waiting for an awake hold", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriveAliveContent::Facts facts;
        facts.settings.enabled = c.enabled;
        facts.paused = c.paused;
        facts.awake = c.awake;
        facts.mounted = {drive("uuid:A", "Archive", c.readOnly)};
        if (c.twice)
            facts.mounted.push_back(drive("uuid:A", "Archive copy"));
        if (c.selected)
            facts.settings.volumes = {chosen("uuid:A", c.mode)};
        // The scheduler status only shows once the volume is eligible. The "inherit without a
        // hold" row stores "Active" yet expects the awake-hold wait text.
        if (c.schedulerStatus)
            facts.statuses["uuid:A"] = *c.schedulerStatus;
        const auto content = DriveAliveContent::make(facts);
        // Every listed row is held to the same expectation, whichever mount it came from.
        for (const auto& row : content.listed) {
            EXPECT_EQ(row.detail, row.volume.path + "\n" + c.status);
            EXPECT_EQ(row.switchEnabled, c.switchEnabled);
            EXPECT_EQ(row.selected, c.selected);
            // An unselected row has no stored mode, so it shows inherit.
            EXPECT_EQ(row.mode, c.selected ? c.mode : DriveAliveMode::inherit);
        }
        // Every selection here is also mounted, so no not-mounted rows appear.
        EXPECT_TRUE(content.notMounted.empty());
    }
}

// A row's detail gives the mount point under the name, except where the name is the mount
// point itself: the root file system without a label reads "/" once.
TEST(DriveAliveContent, TheDetailNamesTheMountPointOnlyWhereTheTitleDoesNot) {
    const struct {
        const char* name;
        std::string title;
        std::string path;
        std::string detail;
    } cases[] = {
        {"labelled", "Archive", "/media/Archive", "/media/Archive\nOff"},
        {"named by its folder", "backup", "/mnt/backup", "/mnt/backup\nOff"},
        {"the root without a label", "/", "/", "Off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriveAliveContent::Facts facts;
        MountedDrive mounted = drive("uuid:R", c.title);
        mounted.volume.path = c.path;
        facts.mounted = {mounted};
        const auto content = DriveAliveContent::make(facts);
        // Asserted rather than expected, so the indexing below never runs on an empty list.
        ASSERT_EQ(content.listed.size(), 1u);
        EXPECT_EQ(content.listed[0].volume.name, c.title);
        EXPECT_EQ(content.listed[0].detail, c.detail);
    }
}

TEST(DriveAliveContent, NotesAndNotMountedRows) {
    DriveAliveContent::Facts facts;
    facts.refreshing = true;
    // The note while discovery runs ends in a single ellipsis character, not three dots.
    EXPECT_EQ(DriveAliveContent::make(facts).volumesNote, "Reading volumes\u2026");
    facts.refreshing = false;
    EXPECT_EQ(DriveAliveContent::make(facts).volumesNote, "No volumes available.");
    facts.issue = "Couldn't read mounted volumes.";
    // Once a read issue is set, it replaces the volumes note instead of adding to it.
    EXPECT_FALSE(DriveAliveContent::make(facts).volumesNote);
    EXPECT_EQ(DriveAliveContent::make(facts).issue, facts.issue);

    // Paused shows its note only while drive alive is on; the validation message comes from the record.
    facts.paused = true;
    EXPECT_FALSE(DriveAliveContent::make(facts).showsPausedNote);
    facts.settings.enabled = true;
    EXPECT_TRUE(DriveAliveContent::make(facts).showsPausedNote);
    // 10 seconds lies below the 30-second floor named in the invalid-note texts, so the validation
    // message is the record's interval text.
    facts.settings.intervalSeconds = 10;
    EXPECT_EQ(DriveAliveContent::make(facts).validation, std::string(DriveAliveSettings::intervalText));

    // Selections no discovered volume has follow the listed rows, in list order.
    facts.settings.volumes = {chosen("uuid:Z", DriveAliveMode::always), chosen("uuid:A"), chosen("uuid:B")};
    // Only uuid:A is mounted, so Z and B go to notMounted, in their stored order Z then B, not
    // sorted.
    facts.mounted = {drive("uuid:A", "Archive")};
    facts.issue.reset();
    const auto content = DriveAliveContent::make(facts);
    ASSERT_EQ(content.listed.size(), 1u);
    ASSERT_EQ(content.notMounted.size(), 2u);
    EXPECT_EQ(content.notMounted[0].volume, facts.settings.volumes[0]);
    EXPECT_EQ(content.notMounted[0].detail, "Not mounted. No writes.");
    // A not-mounted row keeps the stored mode and stays selected, so it can still be changed or
    // turned off.
    EXPECT_EQ(content.notMounted[0].mode, DriveAliveMode::always);
    EXPECT_TRUE(content.notMounted[0].selected);
    EXPECT_EQ(content.notMounted[1].volume.id, "uuid:B");
}

// The page's note names every stored value the validation refuses; valid settings have none.
TEST(DriveAliveContent, TheInvalidNoteNamesEveryRefusedValue) {
    // Expected notes open with the sentence for each broken rule, then "The saved ...", the
    // refused values, and a consequence. The consequence says "it" for one refused value and
    // "them" for several.
    const std::string interval = "Choose a Drive Alive interval from 30 seconds to 1 hour. The saved ";
    const std::string volumes = "Choose up to 20 distinct mounted volumes. The saved ";
    const std::string both = "Choose a Drive Alive interval from 30 seconds to 1 hour. Choose up to 20 distinct mounted "
                             "volumes. The saved ";
    const std::string consequence = ", so Drive Alive writes to no volume until you correct it.";
    const std::string consequences = ", so Drive Alive writes to no volume until you correct them.";
    struct Case {
        const char* name;
        std::function<void(DriveAliveSettings&)> edit;
        std::optional<std::string> note;
    };
    const Case cases[] = {
        {"valid", [](DriveAliveSettings&) {}, std::nullopt},
        {"interval of 10 seconds", [](DriveAliveSettings& s) { s.intervalSeconds = 10; },
         interval + "interval is 10 seconds" + consequence},
        {"interval of 1 second, with 21 volumes too",
         [](DriveAliveSettings& s) {
             s.intervalSeconds = 1;
             // Indexes 2 to 20 add 19 volumes to the 2 set in the loop below, giving 21, one over
             // the limit of 20.
             for (int index = 2; index < 21; ++index)
                 s.volumes.push_back(chosen("uuid:" + std::to_string(index)));
         },
         both + "interval is 1 second and the saved settings select 21 volumes" + consequences},
        {"interval of 99999 seconds, a volume name of 256 characters and a volume twice",
         [](DriveAliveSettings& s) {
             // 99999 seconds is above the one-hour ceiling of 3600.
             s.intervalSeconds = 99999;
             // A 256-character name is refused. The note then names the volume by number only,
             // without quoting the name.
             s.volumes[0].name = std::string(256, 'n');
             s.volumes.push_back(chosen("uuid:B"));
         },
         both + "interval is 99999 seconds, the saved volume number 1 isn't valid and the saved volume number 3 "
                "(Stored uuid:B) repeats an earlier one" + consequences},
        {"two volumes not valid, two repeated",
         [](DriveAliveSettings& s) {
             // Two invalid volumes share one clause, "volumes number 1 and 2". Only volume 2,
             // whose name is still usable, is quoted.
             s.volumes[0].name.clear();
             s.volumes[1].path = "media/old";
             // Repeats of A and B at positions 3 and 4 are grouped into one plural "repeat earlier
             // ones" clause.
             s.volumes.push_back(chosen("uuid:A"));
             s.volumes.push_back(chosen("uuid:B"));
         },
         volumes + "volumes number 1 and 2 (Stored uuid:B) aren't valid and the saved volumes number 3 (Stored "
                   "uuid:A) and 4 (Stored uuid:B) repeat earlier ones" + consequences},
        {"interval of 3601 seconds", [](DriveAliveSettings& s) { s.intervalSeconds = 3601; },
         interval + "interval is 3601 seconds" + consequence},
        {"21 volumes",
         [](DriveAliveSettings& s) {
             for (int index = 2; index < 21; ++index)
                 s.volumes.push_back(chosen("uuid:" + std::to_string(index)));
         },
         volumes + "settings select 21 volumes" + consequence},
        {"a volume without a name", [](DriveAliveSettings& s) { s.volumes[1].name.clear(); },
         volumes + "volume number 2 isn't valid" + consequence},
        {"a volume name of 256 characters", [](DriveAliveSettings& s) { s.volumes[0].name = std::string(256, 'n'); },
         volumes + "volume number 1 isn't valid" + consequence},
        {"a relative path", [](DriveAliveSettings& s) { s.volumes[1].path = "media/old"; },
         volumes + "volume number 2 (Stored uuid:B) isn't valid" + consequence},
        {"a volume twice", [](DriveAliveSettings& s) { s.volumes[1].id = "uuid:A"; },
         volumes + "volume number 2 (Stored uuid:B) repeats an earlier one" + consequence},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriveAliveSettings settings;
        // Two distinct valid selections form the base that each edit breaks.
        settings.volumes = {chosen("uuid:A"), chosen("uuid:B")};
        c.edit(settings);
        EXPECT_EQ(DriveAliveContent::refusedValueNote(settings), c.note);
        DriveAliveContent::Facts facts;
        facts.settings = settings;
        // make must report the same note as refusedValueNote, so the page and the standalone check
        // cannot disagree.
        EXPECT_EQ(DriveAliveContent::make(facts).invalidNote, c.note);
    }
}

TEST(DriveAliveContent, SelectingAppendsAfreshAndModesChangeStoredVolumesOnly) {
    DriveAliveSettings settings;
    settings.enabled = true;
    settings.intervalSeconds = 90;
    auto carried = chosen("uuid:A", DriveAliveMode::always);
    // The grant and the always mode mark the stored record, so the test can see both dropped when
    // it is selected again.
    carried.grant = std::vector<std::uint8_t>{1, 2, 3};
    settings.volumes = {carried, chosen("uuid:B")};

    // Deselecting and selecting again: the discovered record (rule reset, no grant) at the end.
    const auto discovered = drive("uuid:A", "Archive").volume;
    auto changed = DriveAliveContent::selecting(settings, discovered, false);
    ASSERT_EQ(changed.volumes.size(), 1u);
    EXPECT_EQ(changed.volumes[0].id, "uuid:B");
    changed = DriveAliveContent::selecting(changed, discovered, true);
    // Selecting again appends the discovered record after B: discovered name and path, default
    // mode, no grant.
    EXPECT_EQ(changed.volumes, (std::vector<DriveAliveVolume>{chosen("uuid:B"), discovered}));
    // Edits touch only the volume list. The enabled flag and the 90-second interval carry over.
    EXPECT_TRUE(changed.enabled);
    EXPECT_EQ(changed.intervalSeconds, 90);
    // Turning on a selected volume replaces its entry instead of repeating it.
    EXPECT_EQ(DriveAliveContent::selecting(changed, discovered, true).volumes, changed.volumes);

    // withMode returns an optional. It changes only the entry with the matching id, here at index
    // 1.
    const auto moded = DriveAliveContent::withMode(changed, "uuid:A", DriveAliveMode::awakeOnly);
    ASSERT_TRUE(moded);
    EXPECT_EQ(moded->volumes[1].mode, DriveAliveMode::awakeOnly);
    EXPECT_EQ(moded->volumes[0].mode, DriveAliveMode::inherit);
    // An id with no stored entry yields no settings rather than an unchanged copy.
    EXPECT_FALSE(DriveAliveContent::withMode(changed, "uuid:none", DriveAliveMode::always));
}

namespace {

// A discovery that waits until the test lets it finish, on the list's own worker thread.
struct GatedDiscovery {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    // Incremented under the mutex each time discovery starts, including starts still blocked at
    // the gate.
    int calls = 0;
    std::vector<MountedDrive> result = {drive("uuid:A", "Archive")};
    // When set, the next released discovery throws the mount-table error instead of returning the
    // result.
    bool fails = false;

    // The lambda captures this, so the GatedDiscovery must outlive every worker that can still run
    // it. The destructor order below ensures that.
    DriveAliveVolumeList::Discovery function() {
        return [this] {
            std::unique_lock lock(mutex);
            ++calls;
            // Blocks until release. Because open is never reset, every later discovery passes
            // straight through.
            changed.wait(lock, [this] { return open; });
            if (fails)
                throw DriveAliveError(DriveAliveError::mountTableUnreadable);
            return result;
        };
    }
    // Sets open under the mutex before notifying, so a waiter cannot miss the wake-up.
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

struct ListFixture {
    ManualClock clock;
    ManualExecutor executor{clock};
    GatedDiscovery discovery;
    int changes = 0;
    // Atomic because results are posted from the worker thread while the test reads the count on
    // its own thread.
    std::atomic<int> posted = 0;
    // Outlives the list, as the page views' shared threads do: a list that goes never waits.
    BackgroundWork threads = backgroundThreads();
    // The list gets the gated discovery, a post function that queues work on the manual executor
    // and counts it, the shared threads, and a change callback that counts notifications.
    std::unique_ptr<DriveAliveVolumeList> list = std::make_unique<DriveAliveVolumeList>(
        discovery.function(),
        [this](std::function<void()> work) {
            executor.post(std::move(work));
            ++posted;
        },
        threads, [this] { ++changes; });

    ~ListFixture() {
        // The list goes first, as a page would, while a discovery may still be blocked.
        list.reset();
        // Opening the gate lets a blocked discovery return. Otherwise joining the worker below
        // would wait forever.
        discovery.release();
        threads = nullptr; // joins the worker before the discovery and the executor go
    }
};

} // namespace

TEST(DriveAliveVolumeList, OneDiscoveryAtATimeAndAFailureEmptiesTheList) {
    ListFixture t;
    t.list->refresh();
    // A second refresh during a running one starts no new discovery. calls stays at 1.
    t.list->refresh(); // ignored while the first runs
    EXPECT_TRUE(t.list->refreshing());
    t.discovery.release();
    // The result arrives as posted work, so refreshing clears only once the executor runs it on
    // this thread.
    ASSERT_TRUE(t.executor.runPendingUntil([&] { return !t.list->refreshing(); }));
    EXPECT_EQ(t.discovery.calls, 1);
    ASSERT_EQ(t.list->mounted().size(), 1u);
    EXPECT_FALSE(t.list->issue());
    // One completed discovery produced two change notifications in total.
    EXPECT_EQ(t.changes, 2);

    // The gate is still open from the release above, so this discovery throws at once.
    t.discovery.fails = true;
    t.list->refresh();
    ASSERT_TRUE(t.executor.runPendingUntil([&] { return !t.list->refreshing(); }));
    // A failed discovery empties the mounted list and sets the issue to the error's text, not a
    // generic message.
    EXPECT_TRUE(t.list->mounted().empty());
    EXPECT_EQ(t.list->issue(), std::string(DriveAliveError::mountTableUnreadable));
}

TEST(DriveAliveVolumeList, AResultArrivingAfterTheListWentIsDropped) {
    ListFixture t;
    t.list->refresh();
    // Records the changes reported so far, so anything later would show as a difference.
    const int changes = t.changes;
    // The page goes while discovery still runs; its answer then reaches the main thread.
    auto gone = std::move(t.list);
    // Destroys the list while its discovery is still blocked at the gate.
    gone.reset();
    t.discovery.release();
    // Waits until the worker has posted its result, so runPending below really has that work to
    // run.
    ASSERT_TRUE(t.executor.runPendingUntil([&] { return t.posted == 1; }));
    t.executor.runPending();
    EXPECT_EQ(t.executor.postedCount(), 0u);
    // Running the late result leaves nothing queued and reports no change, so it no longer reaches
    // the destroyed list.
    EXPECT_EQ(t.changes, changes);
}
