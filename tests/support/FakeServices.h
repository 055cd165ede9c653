#pragma once

#include "OculantCore/ClosedLid/Service/ClosedLidPolicy.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionManaging.h"
#include "OculantServices/ClosedLid/HelperMigrating.h"
#include "OculantServices/DriveAlive/DriveAliveControlling.h"
#include "OculantServices/Feedback/FeedbackControlling.h"
#include "OculantServices/Glyphs/CustomGlyphStoring.h"
#include "OculantServices/Glyphs/GlyphImageDecoding.h"
#include "OculantServices/Shell/LoginItem.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantServices/Updates/AppUpdating.h"
#include "OculantPlatform/Foundation/Executor.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <thread>
#include <vector>

namespace oculant::test {

// Fakes of the model's services: each answers as its public fields say and records the calls
// it gets, by name, in `calls`.

class FakeClosedLid final : public ClosedLidControlling {
public:
    std::optional<HelperState> helper;
    bool isBusy = false;
    bool leaseHeld = false;
    bool enablePending = false;
    std::optional<std::string> error;
    int serviceStarts = 0;
    // What each operation answers: a failure, or nothing for success. A successful enable takes
    // the lease unless an end came first (it is then cancelled); every end drops it.
    std::optional<std::string> enableError;
    std::optional<ClosedLidFailure> heartbeatFailure;
    std::optional<ClosedLidFailure> disableFailure;
    std::optional<ClosedLidFailure> sleepFailure;
    std::optional<ClosedLidFailure> refreshFailure;
    // When set, answers are posted here, as a service answering on a later turn does.
    Executor* answerLater = nullptr;
    // When true, answers wait in `held` until the test calls `release()`.
    bool holdAnswers = false;
    std::vector<std::function<void()>> held;
    std::vector<std::string> calls;

    const std::optional<HelperState>& state() const override { return helper; }
    bool busy() const override { return isBusy; }
    bool hasLease() const override { return leaseHeld; }
    bool pendingEnable() const override { return enablePending; }
    const std::optional<std::string>& lastError() const override { return error; }
    void startService() override { ++serviceStarts; }

    void enable(const ClosedLidPolicy& policy, Completion completion) override {
        policies.push_back(policy);
        enablePending = true;
        std::optional<ClosedLidFailure> failure;
        if (enableError)
            failure = ClosedLidFailure::failed(*enableError);
        // An end asked for meanwhile supersedes the enable, as with the real controller.
        const int ends = m_ends;
        answer("enable", std::move(completion), failure, [this, ends](std::optional<ClosedLidFailure>& given) {
            if (ends != m_ends) {
                given = ClosedLidFailure::cancellation();
                return;
            }
            enablePending = false;
            leaseHeld = leaseHeld || !given;
        });
    }
    void heartbeat(Completion completion) override {
        answer("heartbeat", std::move(completion), heartbeatFailure, {});
    }
    void disable(Completion completion) override {
        ended();
        answer("disable", std::move(completion), disableFailure, confirmOff());
    }
    void sleepNow(Completion completion) override {
        ended();
        answer("sleepNow", std::move(completion), sleepFailure, confirmOff());
    }
    // A status request that succeeds clears the last failure, as the controller's does.
    void refresh(Completion completion) override {
        answer("refresh", std::move(completion), refreshFailure, [this](std::optional<ClosedLidFailure>& given) {
            if (!given)
                error.reset();
        });
    }
    void invalidate() override {
        calls.emplace_back("invalidate");
        ended();
    }

    // Gives every held answer, in order.
    void release() {
        auto answers = std::move(held);
        held.clear();
        for (auto& answer : answers)
            answer();
    }
    std::vector<ClosedLidPolicy> policies;

private:
    int m_ends = 0;
    // A successful end leaves the service off with normal sleep read back.
    std::function<void(std::optional<ClosedLidFailure>&)> confirmOff() {
        return [this](std::optional<ClosedLidFailure>& given) {
            if (given || !helper)
                return;
            helper->phase = HelperPhase::off;
            helper->enabled = false;
            helper->leaseID.reset();
            helper->readback = {false, false};
        };
    }
    void ended() {
        ++m_ends;
        leaseHeld = false;
        enablePending = false;
    }
    // `effect` may turn the answer into another one when it is given.
    void answer(const char* call, Completion completion, std::optional<ClosedLidFailure> failure,
                std::function<void(std::optional<ClosedLidFailure>&)> effect) {
        calls.emplace_back(call);
        auto give = [completion = std::move(completion), failure, effect = std::move(effect)]() mutable {
            if (effect)
                effect(failure);
            completion(failure);
        };
        if (holdAnswers)
            held.push_back(std::move(give));
        else if (answerLater)
            answerLater->post(std::move(give));
        else
            give();
    }
};

class FakeClosedLidPermission final : public ClosedLidPermissionManaging {
public:
    std::optional<ClosedLidPermissionState> permission;
    bool isBusy = false;
    std::optional<std::string> error;
    // How install and remove end; a failure with a text sets `error` to it first.
    Result installResult = Result::done;
    std::optional<std::string> installError;
    Result removeResult = Result::done;
    std::optional<std::string> removeError;
    Result restoreResult = Result::done;
    std::optional<std::string> restoreError;
    ClosedLidSessionGuard::Recovery recoveryState;
    std::vector<std::string> calls;

    const std::optional<ClosedLidPermissionState>& state() const override { return permission; }
    bool busy() const override { return isBusy; }
    const std::optional<std::string>& lastError() const override { return error; }
    const ClosedLidSessionGuard::Recovery& recovery() const override { return recoveryState; }

    void refresh(std::function<void()> done) override {
        calls.emplace_back("refresh");
        done();
    }
    void install(std::function<void(Result)> done) override {
        calls.emplace_back("install");
        finish(installResult, installError, done);
    }
    void remove(std::function<void(Result)> done) override {
        calls.emplace_back("remove");
        finish(removeResult, removeError, done);
    }
    void restoreNormalSleep(std::function<void(Result)> done) override {
        calls.emplace_back("restoreNormalSleep");
        finish(restoreResult, restoreError, done);
    }

private:
    void finish(Result result, const std::optional<std::string>& text, const std::function<void(Result)>& done) {
        if (result == Result::failed && text)
            error = text;
        done(result);
    }
};

class FakeHelperMigration final : public HelperMigrating {
public:
    bool isRunning = false;
    std::optional<HelperMigrationRecord> migrationRecord;
    // The record a pass leaves behind, when set.
    std::optional<HelperMigrationRecord> recordAfterRun;
    std::vector<std::string> calls;

    bool running() const override { return isRunning; }
    const std::optional<HelperMigrationRecord>& record() const override { return migrationRecord; }
    void run(std::function<void()> done) override {
        calls.emplace_back("run");
        if (recordAfterRun)
            migrationRecord = recordAfterRun;
        done();
    }
    void sleepRestored() override { calls.emplace_back("sleepRestored"); }
    void dismiss() override {
        calls.emplace_back("dismiss");
        migrationRecord.reset();
    }
    bool approved = false;
    bool jobStillPresent = false;
    bool helperWasApproved() const override { return approved; }
    void helperJobStillPresent(std::function<void(bool)> done) override {
        calls.emplace_back("jobState");
        done(jobStillPresent);
    }
};

// A login-item service whose status moves as a script says.
struct FakeLoginItems final : LoginItemService {
    Status current = Status::notRegistered;
    Status afterRegister = Status::enabled;
    std::optional<std::string> failure;
    std::vector<std::string> calls;

    Status status() const override { return current; }
    void registerItem() override { change("register", afterRegister); }
    void unregisterItem() override { change("unregister", Status::notRegistered); }
    void openSystemSettings() override { calls.emplace_back("settings"); }

  private:
    void change(const char* call, Status next) {
        calls.emplace_back(call);
        if (failure)
            throw std::runtime_error(*failure);
        current = next;
    }
};

class FakeFeedback final : public FeedbackControlling {
public:
    struct Update {
        std::vector<HoldHistoryEvent> events;
        std::vector<Hold> holds;
        bool baseline = false;
    };
    std::vector<Update> updates;
    std::vector<std::string> calls;

    void update(const FeedbackSettings&, const std::vector<HoldHistoryEvent>& events, const std::vector<Hold>& holds,
                double, bool baseline) override {
        calls.emplace_back("update");
        updates.push_back({events, holds, baseline});
        m_known.clear();
        for (const auto& hold : holds)
            m_known.emplace(hold.id, hold);
    }
    void tick(double) override { calls.emplace_back("tick"); }
    // What nextReminder() answers.
    std::optional<double> reminderAt;
    std::optional<double> nextReminder() const override { return reminderAt; }
    void closedLidEnded(const std::string& text, bool playSound) override {
        calls.emplace_back("closedLidEnded");
        closedLidEnds.emplace_back(text, playSound);
    }
    std::vector<std::pair<std::string, bool>> closedLidEnds;
    void invalidate() override { calls.emplace_back("invalidate"); }
    void stop() override {
        calls.emplace_back("stop");
        m_stopped = true;
    }
    // Answers `permissionAnswer` at once.
    void requestPermission(std::function<void(bool)> completion) override {
        calls.emplace_back("requestPermission");
        completion(permissionAnswer);
    }
    void refreshPermission(std::function<void()> completion) override {
        calls.emplace_back("refreshPermission");
        completion();
    }
    void sendTestNotice() override { calls.emplace_back("sendTestNotice"); }
    // Plays nothing; a set `previewProblem` becomes the sound issue.
    void preview(const FeedbackSound&) override {
        calls.emplace_back("preview");
        if (previewProblem) {
            soundProblem = previewProblem;
            if (onChange)
                onChange();
        }
    }
    void playAlert() override { calls.emplace_back("playAlert"); }
    bool stopped() const override { return m_stopped; }
    const std::unordered_map<UUID, Hold>& known() const override { return m_known; }
    FeedbackAuthorization permission() const override { return permissionState; }
    bool requestingPermission() const override { return requesting; }
    const std::optional<std::string>& notificationIssue() const override { return notificationProblem; }
    const std::optional<std::string>& soundIssue() const override { return soundProblem; }

    bool permissionAnswer = true;
    // What the settings page reads.
    FeedbackAuthorization permissionState = FeedbackAuthorization::unknown;
    bool requesting = false;
    std::optional<std::string> notificationProblem;
    std::optional<std::string> soundProblem;
    std::optional<std::string> previewProblem;

private:
    bool m_stopped = false;
    std::unordered_map<UUID, Hold> m_known;
};

class FakeDriveAlive final : public DriveAliveControlling {
public:
    struct Configuration {
        bool awake = false;
        bool paused = false;
    };
    std::vector<Configuration> configurations;
    std::vector<std::string> calls;

    void configure(const DriveAliveSettings&, bool awake, bool paused) override {
        calls.emplace_back("configure");
        configurations.push_back({awake, paused});
    }
    void stop() override {
        calls.emplace_back("stop");
        m_stopped = true;
    }
    bool stopped() const override { return m_stopped; }
    const std::map<std::string, std::string>& statuses() const override { return volumeStatuses; }
    // The scheduler's status texts by volume id, as a test sets them.
    std::map<std::string, std::string> volumeStatuses;

private:
    bool m_stopped = false;
};

// Set `blocks` to act as an update being installed, and the other fields for what the pages
// read. Records "start", "check" and "automaticChecks:<true|false>" in `calls`, and counts
// the model's activity refreshes apart.
class FakeUpdater final : public AppUpdating {
public:
    bool blocks = false;
    bool available = true;
    bool canCheck = true;
    bool updateFound = false;
    bool automaticChecks = false;
    std::optional<std::string> error;
    std::string status = "You choose when to download and install updates. Timers keep their original deadlines.";
    std::vector<std::string> calls;
    int refreshes = 0;

    bool blocksNewWork() const override { return blocks; }
    void start() override { calls.emplace_back("start"); }
    void refreshActivity() override { ++refreshes; }
    bool isAvailable() const override { return available; }
    bool canCheckForUpdates() const override { return canCheck; }
    bool hasUpdate() const override { return updateFound; }
    std::optional<std::string> errorMessage() const override { return error; }
    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    std::string statusText() const override { return status; }
    void checkForUpdates() override { calls.emplace_back("check"); }
    void setAutomaticChecks(bool enabled) override {
        automaticChecks = enabled;
        calls.emplace_back(enabled ? "automaticChecks:true" : "automaticChecks:false");
    }
};

// "PNG" files of the form "<width>x<height>" decode to a bitmap of that size whose first byte
// holds the first pixel's red; anything else does not decode. Counts its calls.
class FakeGlyphImageDecoder final : public GlyphImageDecoding {
public:
    mutable int decodes = 0;

    std::optional<GlyphBitmap> decodePNG(std::string_view bytes) const override {
        ++decodes;
        int width = 0;
        int height = 0;
        char end = 0;
        if (std::sscanf(std::string(bytes).c_str(), "%dx%d%c", &width, &height, &end) != 2 || width <= 0 ||
            height <= 0)
            return std::nullopt;
        GlyphBitmap bitmap{width, height, {}};
        bitmap.pixels.assign(bitmap.byteCount(), 0);
        return bitmap;
    }
};

// Keeps imported icons as files in the state directory's "glyphs/", holding the bytes it was
// given: saving refuses with `refusal` when set, an icon whose file holds "broken" does not
// load, and removing fails while `removeFails` is set.
class FakeCustomGlyphStore final : public CustomGlyphStoring {
public:
    explicit FakeCustomGlyphStore(std::filesystem::path directory) : m_directory(std::move(directory)) {}

    std::optional<std::string> refusal;
    bool removeFails = false;
    std::vector<std::string> calls;

    // The thread of the last render (which does nothing but refuse or pass the bytes on).
    mutable std::optional<std::thread::id> renderedOn;

    std::string render(std::string_view data) const override {
        renderedOn = std::this_thread::get_id();
        if (refusal)
            throw InputError(*refusal);
        return std::string(data);
    }
    CustomGlyph store(std::string_view rendered, const std::string& name) override {
        calls.emplace_back("save");
        const CustomGlyph glyph{UUID::random(), name.empty() ? std::string(defaultName) : name};
        writeFileAtomically(file(m_directory, glyph), rendered);
        return glyph;
    }
    GlyphImage image(const CustomGlyph& glyph) const override {
        if (readInput(file(m_directory, glyph)) == "broken")
            throw InputError(std::string(invalidStoredText));
        GlyphBitmap bitmap{16, 15, std::vector<std::uint8_t>(16 * 15 * 4, 0)};
        return GlyphImage{{bitmap}, true, "Oculant, " + glyph.name};
    }
    void remove(const CustomGlyph& glyph) override {
        calls.emplace_back("remove");
        if (removeFails)
            throw FileError(FileError::Kind::system, EACCES, "Remove: Permission denied");
        std::filesystem::remove(file(m_directory, glyph));
    }

private:
    std::filesystem::path m_directory;
};

} // namespace oculant::test
