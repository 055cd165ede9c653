/*
 * Tests PackageHandoffStore, which keeps one JSON record of a prepared update or uninstall in a
 * nested state folder. The fixture makes two real application folders under the resolved temporary
 * path and a store whose folder does not exist yet. save writes the record, peek reads it back or
 * yields nothing, clear removes it, and requirePrepared checks its age and application path
 * against a given time. The tests cover file modes, rejected contents, the ten-minute window, path
 * resolution and size and depth limits.
 */
#include "OculantControl/Package/PackageHandoffStore.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "support/DeepJSON.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace oculant;
using oculant::test::modeOf;
using oculant::test::readFile;
using oculant::test::TempDir;
using oculant::test::writeFile;

namespace {

// Returns the InputError text, or a marker when the body finished without one. Any other exception
// type passes through to the test.
std::string inputErrorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const InputError& error) {
        return error.text();
    }
    return "(no InputError)";
}

const Date prepared{800'000'000};

class PackageHandoffStoreTest : public ::testing::Test {
  protected:
    // Both folders must exist, because requirePrepared resolves the path it is given and a missing
    // folder could not be resolved.
    void SetUp() override {
        std::filesystem::create_directories(app);
        std::filesystem::create_directories(otherCopy);
    }

    TempDir temp;
    // The temporary path is resolved first, so that a link above it does not make the stored path
    // differ from the one requirePrepared resolves. This depends on temp being declared before
    // app.
    std::filesystem::path app = std::filesystem::canonical(temp.path()) / "Applications" / "Oculant.app";
    std::filesystem::path otherCopy = std::filesystem::canonical(temp.path()) / "Downloads" / "Oculant.app";
    PackageHandoffStore store{temp / "state" / "nested"};
    std::filesystem::path file = temp / "state" / "nested" / "package-handoff.json";
};

} // namespace

TEST_F(PackageHandoffStoreTest, SaveWritesTheRecordPrivately) {
    // A fractional date is stored as a plain number, 1.5, in preparedAt.
    const PackageHandoff handoff(PackageIntent::update, app.string(), Date{1.5}, true);
    store.save(handoff);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    const JSON written = parseJSON(readFile(file));
    EXPECT_EQ(written["intent"], "update");
    EXPECT_EQ(written["appPath"], app.string());
    EXPECT_EQ(written["preparedAt"], 1.5);
    EXPECT_EQ(written["helperWasApproved"], true);
    EXPECT_EQ(store.peek(), handoff);

    store.clear();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(store.peek());
    EXPECT_NO_THROW(store.clear()); // a missing record is fine

    // A record that cannot be removed is reported.
    std::filesystem::create_directories(file / "blocker");
    EXPECT_THROW(store.clear(), FileError);
}

TEST_F(PackageHandoffStoreTest, PeekAnswersNothingForUnusableRecords) {
    // An escaped slash decodes to "/x", and the extra member is ignored.
    const std::string good =
        R"({"intent":"uninstall","appPath":"\/x","preparedAt":5,"helperWasApproved":false,"extra":1})";
    writeFile(file, good);
    ASSERT_TRUE(store.peek());
    EXPECT_EQ(*store.peek(), PackageHandoff(PackageIntent::uninstall, "/x", Date{5}, false));

    // Refused in turn are a wrongly cased intent, an unknown intent, a missing field, a number
    // given as a string, a boolean given as a number, a top-level array and an empty file.
    const std::string bad[] = {
        R"({"intent":"Update","appPath":"\/x","preparedAt":5,"helperWasApproved":false})",
        R"({"intent":"install","appPath":"\/x","preparedAt":5,"helperWasApproved":false})",
        R"({"intent":"update","appPath":"\/x","preparedAt":5})",
        R"({"intent":"update","appPath":"\/x","preparedAt":"5","helperWasApproved":false})",
        R"({"intent":"update","appPath":"\/x","preparedAt":5,"helperWasApproved":1})",
        R"(["update"])",
        "",
    };
    for (const auto& contents : bad) {
        writeFile(file, contents);
        EXPECT_FALSE(store.peek()) << contents;
    }
}

TEST_F(PackageHandoffStoreTest, RequirePreparedChecksAgeAndPath) {
    const std::string refused =
        "Run oculant prepare-update before upgrading, or oculant prepare-uninstall before removal. "
        "Preparation is valid for ten minutes.";
    EXPECT_EQ(inputErrorOf([&] { store.requirePrepared(app, prepared); }), refused); // no record

    const PackageHandoff handoff(PackageIntent::uninstall, app.string(), prepared, false);
    store.save(handoff);
    struct Case {
        double age;
        bool passes;
    };
    for (const auto& [age, passes] :
         {Case{0, true}, Case{600, true}, Case{600.001, false}, Case{601, false}, Case{-1, false}}) {
        if (passes)
            EXPECT_EQ(store.requirePrepared(app, prepared.adding(age)), handoff) << age;
        else
            EXPECT_EQ(inputErrorOf([&] { store.requirePrepared(app, prepared.adding(age)); }), refused)
                << age;
    }
    EXPECT_TRUE(std::filesystem::exists(file)); // checking leaves the record in place

    // The application named through a symbolic link (to it or to a folder above it) passes.
    std::filesystem::create_symlink(app, temp / "link.app");
    std::filesystem::create_directory_symlink(app.parent_path(), temp / "Apps");
    EXPECT_NO_THROW(store.requirePrepared(temp / "link.app", prepared));
    EXPECT_NO_THROW(store.requirePrepared(temp / "Apps" / "Oculant.app", prepared));
    // A trailing slash on the path still matches.
    EXPECT_NO_THROW(store.requirePrepared(app.string() + "/", prepared));
    // Another copy of the application does not.
    EXPECT_EQ(inputErrorOf([&] { store.requirePrepared(otherCopy, prepared); }), refused);

    // The stored path is compared as written, not resolved.
    store.save(PackageHandoff(PackageIntent::update, (temp / "link.app").string(), prepared, false));
    // The stored path names the link. Only the given path is resolved, so the two never match.
    EXPECT_EQ(inputErrorOf([&] { store.requirePrepared(temp / "link.app", prepared); }), refused);
}

TEST_F(PackageHandoffStoreTest, OversizedRecordsAreNeverDecoded) {
    // A record that would decode, padded to one byte over the limit.
    std::string text =
        writeJSON(PackageHandoff(PackageIntent::update, app.string(), prepared, false).toJSON());
    std::string padded = text + std::string(16'384 - text.size(), ' ');
    writeFile(file, padded);
    EXPECT_TRUE(store.peek());
    EXPECT_NO_THROW(store.requirePrepared(app, prepared));

    writeFile(file, padded + " ");
    EXPECT_FALSE(store.peek());
    EXPECT_THROW(store.requirePrepared(app, prepared), InputError);
}

TEST_F(PackageHandoffStoreTest, TooDeeplyNestedRecordsAreUnusable) {
    using namespace oculant::test;
    store.save(PackageHandoff(PackageIntent::update, app.string(), prepared, false));
    const std::string good = readFile(file);
    // Deep, yet inside the 16 KiB the store reads; extra members would otherwise be ignored.
    const std::string deep = nestedArrays(7'000);
    const std::string records[] = {deep, withLeadingMember(good, deep),
                                   withLeadingMember(good, nestedMixed(4'000))};
    for (const auto& contents : records) {
        // Keeps each record within the size limit, so any refusal comes from nesting depth alone.
        ASSERT_LE(contents.size(), PackageHandoffStore::maximumFileBytes);
        writeFile(file, contents);
        EXPECT_FALSE(store.peek()) << contents.substr(0, 60);
        EXPECT_EQ(inputErrorOf([&] { store.requirePrepared(app, prepared); }),
                  PackageHandoffStore::notPreparedMessage);
    }
}
