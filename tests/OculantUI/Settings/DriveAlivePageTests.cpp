/*
 * Tests the Drive Alive settings page on its own, fed by the real mount discovery reading a mount
 * table written to a temporary folder. `Page` builds a started model, optionally with edited saved
 * settings, then shows the page and waits until its background volume refresh has finished. Tests
 * act on the interval field, the per-volume switches and the mode pickers, then compare the
 * settings file with what was expected, including a stored interval outside the allowed range. The
 * last test destroys the page while discovery is still blocked, to show that a result arriving
 * later is dropped.
 */
#include "OculantServices/DriveAlive/NativeDriveAlive.h"
#include "OculantModel/SettingsFile.h"
#include "OculantUI/Settings/DriveAlivePage.h"
#include "OculantUI/Settings/SettingsTheme.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsWindowFixture.h"
#include "support/Screenshot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

using namespace oculant;
using namespace oculant::test;

namespace {

// Runs Qt's events until `condition` holds or a generous real-time limit passes.
bool processEventsUntil(const std::function<bool()>& condition) {
    // Times real elapsed time, not the fixtures' clocks, because the wait covers work on real
    // background threads.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // After 30 seconds the wait gives up and reports false, so a stuck refresh fails the test
        // instead of hanging it.
        if (timer.elapsed() > 30000)
            return false;
        // Handles events for at most 10 ms at a time, then checks the condition again.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A mount table with a writable and a read-only volume, read by the real discovery.
struct Mounts {
    TempDir folder;
    NativeDriveAlive::Sources sources;
    static constexpr const char* archive = "mount:ext4:/dev/sdb1";

    Mounts() {
        // Three mounts: the root `proc` entry, a writable ext4 Archive and a read-only iso9660
        // disc; `\040` is the mount table's escape for a space, shown later as "Install Disc".
        std::ofstream(folder.path() / "mountinfo")
            << "22 1 8:1 / / rw,relatime shared:1 - proc proc rw\n"
               "40 22 8:17 / /media/me/Archive rw,nosuid,nodev,relatime shared:30 - ext4 /dev/sdb1 rw\n"
               "42 22 11:0 / /media/me/Install\\040Disc ro,nosuid,nodev,relatime shared:32 - iso9660 /dev/sr0 ro\n";
        std::filesystem::create_directories(folder.path() / "disk");
        sources.mountInfo = folder.path() / "mountinfo";
        sources.diskLinks = folder.path() / "disk";
        // No block device details are found for any path.
        sources.blockDevice = [](const std::filesystem::path&) { return std::optional<std::uint64_t>(); };
        sources.fileSystem = [](const std::string& mountPoint) -> std::optional<NativeDriveAlive::FileSystemFacts> {
            // The third field is true only for a mount point containing "Disc"; the other three
            // numbers are the same for every mount.
            return NativeDriveAlive::FileSystemFacts{1, 2, mountPoint.find("Disc") != std::string::npos, 3};
        };
    }
    DriveAliveVolumeList::Discovery discovery() const {
        // Captures a copy of `sources`, so the discovery does not depend on this `Mounts` object
        // staying alive.
        return [sources = sources] { return NativeDriveAlive::mounted(sources); };
    }
};

struct Page {
    ModelFixture f;
    Mounts mounts;
    std::shared_ptr<AppModel> model;
    std::unique_ptr<DriveAlivePage> page;

    // `settings` edits the saved settings before the model is made, so the model starts from them.
    explicit Page(const std::function<void(AppSettings&)>& settings = {}) {
        onboarded(f);
        if (settings) {
            AppSettings saved = SettingsFile(f.state.path()).load().settings;
            settings(saved);
            f.saveSettings(saved);
        }
        model = f.make();
        // The model is begun and its pending work run before the page exists, so the page reads
        // started state.
        model->begin();
        f.executor.runPending();
        page = std::make_unique<DriveAlivePage>(model, mounts.discovery());
        page->resize(640, 900);
        page->show();
        // Waits for the first discovery to finish, so volume rows are present when the test
        // starts.
        EXPECT_TRUE(processEventsUntil([&] { return !page->volumes().refreshing(); }));
    }
    ~Page() {
        // The page goes first and posted events are then handled, while the model and mounts are
        // still alive.
        page.reset();
        QApplication::processEvents();
    }

    DriveAliveSettings stored() { return SettingsFile(f.state.path()).load().settings.driveAlive; }
    // Matches by object name and by the row's `volumeID` property, because several rows share one
    // object name.
    QWidget* row(const QString& name, const std::string& id) const {
        for (auto* found : page->findChildren<QWidget*>(name))
            if (found->property("volumeID").toString().toStdString() == id)
                return found;
        return nullptr;
    }
    // Assumes the row has a detail label; a missing label would dereference null.
    static std::string detail(const QWidget* row) {
        return row->findChild<QLabel*>(QStringLiteral("settingsRowDetail"))->text().toStdString();
    }
};

} // namespace

TEST(DriveAlivePage, IntervalStepAndVolumeSelectionAreStored) {
    Page p;
    auto* interval = p.page->findChild<QSpinBox*>(QStringLiteral("driveAliveInterval"));
    ASSERT_NE(interval, nullptr);
    EXPECT_EQ(interval->text().toStdString(), "60 seconds");
    EXPECT_EQ(interval->minimum(), 30);
    EXPECT_EQ(interval->maximum(), 3600);
    // "60 seconds" in the page's face, as the other rows' texts; only code is monospaced.
    EXPECT_EQ(interval->font().family(), SettingsTheme::sans(13, DesignFont::Weight::regular).family());
    EXPECT_NE(interval->font().family(), SettingsTheme::mono(13).family());
    interval->stepUp();
    // One step is 30 seconds: 60 becomes 90, and the change is saved at once with no separate
    // apply.
    EXPECT_EQ(p.stored().intervalSeconds, 90);

    auto* archive = p.row(QStringLiteral("driveAliveVolume"), Mounts::archive);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(Page::detail(archive), "/media/me/Archive\nOff");
    auto* use = archive->findChild<QCheckBox*>(QStringLiteral("driveAliveUse"));
    ASSERT_TRUE(use->isEnabled());
    // Selecting saves the volume with its ID, name and path and with the inherit mode.
    use->click();
    const auto volumes = p.stored().volumes;
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].id, Mounts::archive);
    EXPECT_EQ(volumes[0].name, "Archive");
    EXPECT_EQ(volumes[0].path, "/media/me/Archive");
    EXPECT_EQ(volumes[0].mode, DriveAliveMode::inherit);
    // Selected: its mode picker appears, and the rule it picks is stored.
    archive = p.row(QStringLiteral("driveAliveVolume"), Mounts::archive);
    auto* mode = archive->findChild<QComboBox*>(QStringLiteral("driveAliveMode"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->currentText().toStdString(), "Use default");
    // Index 2 is the "always" rule in the picker's order.
    emit mode->activated(2);
    EXPECT_EQ(p.stored().volumes[0].mode, DriveAliveMode::always);

    // A read-only volume cannot be selected.
    auto* disc = p.row(QStringLiteral("driveAliveVolume"), "mount:iso9660:/dev/sr0");
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(Page::detail(disc), "/media/me/Install Disc\nRead-only. No writes.");
    // The disc row's switch is disabled, so it cannot be added.
    EXPECT_FALSE(disc->findChild<QCheckBox*>(QStringLiteral("driveAliveUse"))->isEnabled());
}

TEST(DriveAlivePage, ScreenshotWithSelectedReadOnlyAndNotMountedVolumes) {
    FontRegistry::shared().registerBundledFonts(builtBundle);
    Page p([](AppSettings& settings) {
        settings.driveAlive.enabled = true;
        // Archive is mounted and is shown as "Waiting"; Travel is not in the mount table, so it is
        // listed as not mounted.
        DriveAliveVolume archive{Mounts::archive, "Archive", "/media/me/Archive", DriveAliveMode::always, std::nullopt};
        DriveAliveVolume travel{"uuid:5E2A-11F0", "Travel", "/media/me/Travel", DriveAliveMode::inherit, std::nullopt};
        settings.driveAlive.volumes = {archive, travel};
    });
    EXPECT_EQ(Page::detail(p.row(QStringLiteral("driveAliveVolume"), Mounts::archive)), "/media/me/Archive\nWaiting");
    auto* travel = p.row(QStringLiteral("driveAliveNotMounted"), "uuid:5E2A-11F0");
    ASSERT_NE(travel, nullptr);
    EXPECT_EQ(Page::detail(travel), "Not mounted. No writes.");
    std::filesystem::create_directories(screenshots);
    // `heightForWidth` returns 0 or less when the page has no such answer; the size hint is used
    // then, so the screenshot shows the whole page.
    p.page->resize(640, p.page->heightForWidth(640) > 0 ? p.page->heightForWidth(640) : p.page->sizeHint().height());
    QApplication::processEvents();
    EXPECT_TRUE(saveScreenshot(p.page->grab().toImage(), screenshots, "settings-drive-alive"));

    // Switching the not-mounted one off removes it, and its row goes.
    travel->findChild<QCheckBox*>(QStringLiteral("driveAliveUse"))->click();
    EXPECT_EQ(p.stored().volumes.size(), 1u);
    // The row goes after the page refreshes, so the test waits for it rather than checking at
    // once.
    EXPECT_TRUE(processEventsUntil([&] { return p.row(QStringLiteral("driveAliveNotMounted"), "uuid:5E2A-11F0") == nullptr; }));
}

// A stored interval out of range: the page shows every stored value as it is, the volumes
// selected, and its validation names the interval; a change that keeps it is refused, and one
// step up saves.
TEST(DriveAlivePage, AnOutOfRangeStoredIntervalShowsAsStoredWithANote) {
    FontRegistry::shared().registerBundledFonts(builtBundle);
    Page p([](AppSettings& settings) {
        settings.driveAlive.enabled = true;
        // 10 seconds is below the 30-second minimum. It still loads unchanged and is shown as "10
        // seconds", with the validation note.
        settings.driveAlive.intervalSeconds = 10;
        settings.driveAlive.onlyWhileAwake = false;
        DriveAliveVolume archive{Mounts::archive, "Archive", "/media/me/Archive", DriveAliveMode::always,
                                 std::vector<std::uint8_t>{1, 2, 3}};
        DriveAliveVolume travel{"uuid:5E2A-11F0", "Travel", "/media/me/Travel", DriveAliveMode::awakeOnly, std::nullopt};
        settings.driveAlive.volumes = {archive, travel};
    });
    const DriveAliveSettings stored = p.stored();
    auto* interval = p.page->findChild<QSpinBox*>(QStringLiteral("driveAliveInterval"));
    EXPECT_EQ(interval->text().toStdString(), "10 seconds");
    EXPECT_TRUE(p.page->findChild<QCheckBox*>(QStringLiteral("driveAliveEnabled"))->isChecked());
    EXPECT_EQ(p.page->findChild<QComboBox*>(QStringLiteral("driveAliveDefault"))->currentText().toStdString(),
              DriveAliveContent::alwaysTitle);
    auto* archive = p.row(QStringLiteral("driveAliveVolume"), Mounts::archive);
    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(archive->findChild<QCheckBox*>(QStringLiteral("driveAliveUse"))->isChecked());
    EXPECT_EQ(archive->findChild<QComboBox*>(QStringLiteral("driveAliveMode"))->currentText().toStdString(),
              "Always while open");
    auto* travel = p.row(QStringLiteral("driveAliveNotMounted"), "uuid:5E2A-11F0");
    ASSERT_NE(travel, nullptr);
    EXPECT_TRUE(travel->findChild<QCheckBox*>(QStringLiteral("driveAliveUse"))->isChecked());
    auto* validation = p.page->findChild<QLabel*>(QStringLiteral("driveAliveValidation"));
    ASSERT_NE(validation, nullptr);
    EXPECT_TRUE(validation->isVisibleTo(p.page.get()));
    EXPECT_EQ(validation->text().toStdString(),
              "Choose a Drive Alive interval from 30 seconds to 1 hour. The saved interval is 10 seconds, so Drive "
              "Alive writes to no volume until you correct it.");
    std::filesystem::create_directories(screenshots);
    p.page->resize(640, p.page->heightForWidth(640) > 0 ? p.page->heightForWidth(640) : p.page->sizeHint().height());
    QApplication::processEvents();
    EXPECT_TRUE(saveScreenshot(p.page->grab().toImage(), screenshots, "settings-drive-alive-invalid-interval"));

    // Switching a volume off adds no fault: it saves with the interval as stored, and the note stays.
    travel->findChild<QCheckBox*>(QStringLiteral("driveAliveUse"))->click();
    EXPECT_FALSE(p.model->message().has_value()) << p.model->message().value_or("");
    DriveAliveSettings expected = stored;
    // Travel was the last volume stored, so the expected settings are the stored ones without it,
    // with the 10-second interval kept.
    expected.volumes.pop_back();
    EXPECT_EQ(p.stored(), expected);
    EXPECT_EQ(p.row(QStringLiteral("driveAliveNotMounted"), "uuid:5E2A-11F0"), nullptr);
    EXPECT_TRUE(validation->isVisibleTo(p.page.get()));

    // Another interval out of range is refused, and the field springs back to the stored one.
    interval->setValue(20);
    EXPECT_EQ(p.model->message(), "Couldn't save settings: Choose a Drive Alive interval from 30 seconds to 1 hour.");
    EXPECT_EQ(p.stored(), expected);
    EXPECT_EQ(interval->text().toStdString(), "10 seconds");

    // One step up is in range: it saves with everything else as stored, and the notes go.
    interval->stepUp();
    expected.intervalSeconds = 40;
    EXPECT_EQ(p.stored(), expected);
    EXPECT_FALSE(validation->isVisibleTo(p.page.get()));
}

TEST(DriveAlivePage, AListArrivingAfterThePageWentIsDropped) {
    ModelFixture f;
    auto model = f.make();
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> finished = false;
    // The worker runs the page's job (discovery and the hand-back to the main thread) to its end.
    const BackgroundWork inner = backgroundThreads();
    const BackgroundWork threads = [&](std::function<void(std::stop_token)> job) {
        inner([&finished, job = std::move(job)](std::stop_token stop) {
            job(stop);
            finished = true;
        });
    };
    auto page = std::make_unique<DriveAlivePage>(
        model,
        [&] {
            std::unique_lock lock(mutex);
            opened.wait(lock, [&] { return open; });
            return std::vector<MountedDrive>{};
        },
        threads);
    page->show();
    EXPECT_TRUE(page->volumes().refreshing());
    // The page is destroyed while its discovery is still blocked on the worker.
    page.reset();
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    opened.notify_all();
    // The worker must complete its job after the page is gone; the hand-back it posts is only
    // handled by the event passes that follow.
    ASSERT_TRUE(processEventsUntil([&] { return finished.load(); }));
    // The answer reaches the main thread now, with nothing left to receive it (the sanitizers
    // catch a page that was used after it went).
    QApplication::processEvents();
    QApplication::processEvents();
    // The late result changes no setting: Drive Alive settings keep their defaults.
    EXPECT_EQ(model->settings().driveAlive, DriveAliveSettings{});
}
