/*
 * Checks how the awake control's value is derived from a published state record plus a lookup of
 * the process it names, and how each value is rendered as a JSON line. Each case builds a fresh
 * fixture whose container folder, file contents, running-program table and clock feed the provider
 * through `AwakeControlSources`.
 */
#include "controls/AwakeControl.h"
#include "controls/AwakeControlValueProvider.h"
#include "support/TempDir.h"

#include "OculantPlatform/Foundation/Files.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

using namespace oculant;
using namespace oculant::test;

namespace {

// The fixed clock; every expiry in the cases is set relative to it.
constexpr double now = 800'000'000;
constexpr std::int32_t appPID = 4242;

// A container in a fresh folder, a fixed clock, and the running programs a case lists.
struct ProviderFixture {
    TempDir container;
    // An empty identifier stands for a program that runs outside a bundle.
    std::map<std::int32_t, std::optional<std::string>> running; // pid → bundle identifier
    bool hasContainer = true;

    // The record is written here, inside the container folder the provider is given.
    std::filesystem::path file() const { return container / "direct/awake.json"; }

    AwakeControlSources sources() {
        AwakeControlSources s;
        s.containerURL = [this](std::string_view group) -> std::optional<std::filesystem::path> {
            // Each container lookup must ask for the store's own app group.
            EXPECT_EQ(group, AwakeControlStateStore::appGroup);
            if (!hasContainer)
                return std::nullopt;
            return container.path();
        };
        s.runningApplication = [this](std::int32_t pid) -> std::optional<RunningApplication> {
            const auto found = running.find(pid);
            if (found == running.end())
                return std::nullopt;
            // Only the pid and bundle identifier come from the case; the other fields are the same
            // for every case.
            return RunningApplication{pid, 1'000'000, "/opt/Oculant.app/Contents/MacOS/OculantApp", found->second};
        };
        s.now = [] { return Date{now}; };
        return s;
    }
};

// Builds the record's JSON text. `latestExpiry` is left out when no expiry is given, and
// `std::to_string` prints it with six decimals, for example `now + 90` becomes `800000090.000000`.
std::string record(int schema, std::int32_t pid, bool paused, bool indefinite, std::optional<double> expiry) {
    std::string text = R"({"schemaVersion":)" + std::to_string(schema) + R"(,"appPID":)" + std::to_string(pid) +
                       R"(,"automationPaused":)" + (paused ? "true" : "false") + R"(,"hasIndefiniteHold":)" +
                       (indefinite ? "true" : "false");
    if (expiry)
        text += R"(,"latestExpiry":)" + std::to_string(*expiry);
    return text + "}";
}

} // namespace

TEST(AwakeControlValueProvider, ReadsThePublishedRecordAndTheApplication) {
    const std::optional<std::string> host = std::string(AwakeControlStateStore::hostBundleID);
    const struct {
        const char* name;
        bool container;
        std::optional<std::string> file;
        // The outer optional decides whether the pid runs at all. The inner one is its bundle
        // identifier, which may be absent.
        std::optional<std::optional<std::string>> running; // the record's pid runs with this identifier
        AwakeControlValue value;
        // This is false whenever the record is rejected or its program does not match.
        bool applicationSeen; // the reading names the running application
        std::optional<double> expiry;
    } cases[] = {
        {"no container", false, record(1, appPID, true, true, {}), host, {false, false}, false, {}},
        {"no file", true, std::nullopt, host, {false, false}, false, {}},
        {"unreadable file", true, "{\"schemaVersion\":1", host, {false, false}, false, {}},
        {"schema version 2", true, record(2, appPID, true, true, {}), host, {false, false}, false, {}},
        {"application pid 0", true, record(1, 0, true, true, {}), host, {false, false}, false, {}},
        {"application gone, paused", true, record(1, appPID, true, true, {}), std::nullopt, {false, true}, false, {}},
        {"pid of another program", true, record(1, appPID, false, true, {}),
         std::optional<std::string>("com.example.other"), {false, false}, false, {}},
        {"pid of a program outside a bundle", true, record(1, appPID, false, true, {}),
         std::optional<std::string>(), {false, false}, false, {}},
        {"only expired holds", true, record(1, appPID, false, false, now - 1), host, {false, false}, true, {}},
        {"expiry now", true, record(1, appPID, false, false, now), host, {false, false}, true, {}},
        {"expiry later", true, record(1, appPID, false, false, now + 90), host, {true, false}, true, now + 90},
        {"no holds, paused", true, record(1, appPID, true, false, {}), host, {false, true}, true, {}},
        {"indefinite and paused", true, record(1, appPID, true, true, {}), host, {true, true}, true, {}},
    };
    // A fresh fixture per case keeps one case's file and process table away from the next.
    for (const auto& c : cases) {
        ProviderFixture f;
        f.hasContainer = c.container;
        if (c.file)
            writeFile(f.file(), *c.file);
        if (c.running)
            f.running[appPID] = *c.running;
        const AwakeControlValueProvider provider(f.sources());
        const auto reading = provider.read();
        // In the "expiry now" case an expiry equal to `now` leaves the value off, while "expiry
        // later" (`now + 90`) turns it on and reports that expiry. So a hold must end strictly
        // after the clock.
        EXPECT_EQ(reading.value, c.value) << c.name;
        // `currentValue` must agree with the value from `read` for the same sources.
        EXPECT_EQ(provider.currentValue(), c.value) << c.name;
        EXPECT_EQ(reading.application.has_value(), c.applicationSeen) << c.name;
        EXPECT_EQ(reading.expiry, c.expiry ? std::optional(Date{*c.expiry}) : std::nullopt) << c.name;
        // The store directory is known whenever the container exists, even when the file is
        // missing or rejected.
        EXPECT_EQ(reading.storeDirectory.has_value(), c.container) << c.name;
    }
    EXPECT_EQ(AwakeControlValueProvider::previewValue, (AwakeControlValue{false, false}));
}

TEST(AwakeControl, ValueTextAndLine) {
    const struct {
        AwakeControlValue value;
        const char* line;
    } cases[] = {
        {{false, false}, R"({"awake":false,"paused":false,"text":"Off"})"},
        {{false, true}, R"({"awake":false,"paused":true,"text":"Paused"})"},
        {{true, false}, R"({"awake":true,"paused":false,"text":"On"})"},
        // The toggle is on: its text says so even while automation is paused.
        {{true, true}, R"({"awake":true,"paused":true,"text":"On"})"},
    };
    // The text follows the awake flag first; "Paused" appears only when not awake.
    for (const auto& c : cases)
        EXPECT_EQ(AwakeControl::line(c.value), c.line);
}
