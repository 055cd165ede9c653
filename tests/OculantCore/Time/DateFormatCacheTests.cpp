/*
 * Checks DateFormatCache, a file under a state folder whose entries let later reads print short
 * dates and times for a calendar over a window learned at some instant. remember writes an entry,
 * the cache's shortDateTime answers from the file or returns nullopt, and the free shortDateTime
 * given a cache must print just what it prints without one. Cached answers are compared with the
 * uncached ones across named zones, locales and process TZ values. Damaged, foreign or linked
 * files must leave the cache declining, while the fallback still prints correctly.
 */
#include "OculantCore/Time/DateFormatCache.h"
#include "OculantCore/Time/DateTimeText.h"
#include "OculantCore/Time/ScopedTimeZone.h"
#include "support/Dates.h"
#include "support/TempDir.h"

#include <ctime>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace oculant;
using namespace oculant::test;

namespace {

// The window the tests remember around: the dates below lie inside it.
const Date learnedAt = at("2026-01-01T00:00:00Z");

// Clock changes of New York and Berlin, midnight and noon in UTC and Kolkata, and year ends.
const std::vector<Date>& tableDates() {
    // Built once on first call and shared by all tests; each clock change appears as its last
    // second before and its first second after, and 18:30Z is midnight in Kolkata (+05:30).
    static const std::vector<Date> dates = [] {
        std::vector<Date> list;
        for (const char* iso : {"2025-12-31T23:30:00Z", "2026-01-01T00:00:00Z", "2026-03-08T06:59:59Z",
                                "2026-03-08T07:00:00Z", "2026-03-29T00:59:59Z", "2026-03-29T01:00:00Z",
                                "2026-06-15T00:00:00Z", "2026-06-15T12:00:00Z", "2026-06-15T18:30:00Z",
                                "2026-06-15T06:30:00Z", "2026-06-15T11:59:59.9Z", "2026-10-25T00:59:59Z",
                                "2026-10-25T01:00:00Z", "2026-11-01T05:59:59Z", "2026-11-01T06:00:00Z",
                                "2026-12-31T18:29:59Z", "2026-12-31T18:30:00Z", "2026-12-31T23:59:59Z",
                                "2027-01-01T05:00:00Z"})
            list.push_back(at(iso));
        return list;
    }();
    return dates;
}

const char* const zones[] = {"America/New_York", "Europe/Berlin", "Asia/Kolkata", "UTC"};
const std::optional<std::string> locales[] = {"en_US", "de_DE", "ja_JP", "en_GB", std::nullopt};

// Names the calendar in failure messages; a calendar without a locale shows "(none)".
std::string name(const Calendar& calendar) {
    return calendar.zoneKey() + " " + calendar.localeIdentifier().value_or("(none)");
}

} // namespace

TEST(DateFormatCache, PrintsWhatICUPrintsForEveryLocaleZoneAndDate) {
    // One folder serves every calendar, so each remember adds to a file that already holds the
    // other entries, and the check after the loops relies on entries surviving.
    const TempDir state;
    for (const auto* zone : zones) {
        for (const auto& locale : locales) {
            const Calendar calendar(zone, locale);
            // Writer and reader are separate objects on the same file, so the answers are read
            // through a fresh object.
            const DateFormatCache writer(DateFormatCache::file(state.path()));
            ASSERT_TRUE(writer.remember(calendar, learnedAt)) << name(calendar);
            const DateFormatCache reader(DateFormatCache::file(state.path()));
            for (const Date date : tableDates()) {
                const auto cached = reader.shortDateTime(date, calendar);
                ASSERT_TRUE(cached.has_value()) << name(calendar) << " " << date.iso8601();
                EXPECT_EQ(*cached, shortDateTime(date, calendar)) << name(calendar) << " " << date.iso8601();
            }
        }
    }
    // ICU puts a narrow no-break space before the day period in English; the cache keeps it.
    const DateFormatCache reader(DateFormatCache::file(state.path()));
    // 17:05 UTC in en_US prints with U+202F, the narrow no-break space, before PM.
    EXPECT_EQ(reader.shortDateTime(at("2026-06-15T17:05:00Z"), Calendar("UTC", "en_US")), "6/15/26, 5:05\u202FPM");
}

// The process's own zone: keyed by TZ, with offsets from ICU, or from the C library for a rule
// string ICU does not know.
TEST(DateFormatCache, ProcessZonesPrintWhatICUPrints) {
    const TempDir state;
    // The last two are a rule string and an offset string, which take the C library's offsets.
    for (const char* value : {"America/New_York", "Europe/Berlin", "Asia/Kolkata", "UTC", "CET-1CEST,M3.5.0,M10.5.0/3",
                              "<+0530>-5:30"}) {
        const ScopedTimeZone zone{std::string(value)};
        const Calendar calendar = Calendar::of(zone.user());
        const DateFormatCache cache(DateFormatCache::file(state.path()));
        ASSERT_TRUE(cache.remember(calendar, learnedAt)) << value;
        for (const Date date : tableDates())
            EXPECT_EQ(cache.shortDateTime(date, calendar), shortDateTime(date, calendar)) << value << " " << date.iso8601();
    }
}

// The C library reads the same zone database as ICU: its local fields agree with ICU's.
TEST(DateFormatCache, TheCLibrarysLocalTimeAgreesWithICUsZones) {
    for (const auto* name : zones) {
        const ScopedTimeZone zone{std::string(name)};
        const Calendar icu(name);
        for (const Date date : tableDates()) {
            const auto moment = static_cast<std::time_t>(date.unixSeconds());
            std::tm parts{};
            // localtime_r returns null when it cannot convert, and parts would then hold only
            // zeros.
            ASSERT_NE(localtime_r(&moment, &parts), nullptr);
            const auto components = icu.components(date);
            ASSERT_TRUE(components.has_value());
            const std::string where = std::string(name) + " " + date.iso8601();
            EXPECT_EQ(components->year, parts.tm_year + 1900) << where;
            EXPECT_EQ(components->month, parts.tm_mon + 1) << where;
            EXPECT_EQ(components->day, parts.tm_mday) << where;
            EXPECT_EQ(components->hour, parts.tm_hour) << where;
            EXPECT_EQ(components->minute, parts.tm_min) << where;
            EXPECT_EQ(icu.utcOffset(date), parts.tm_gmtoff) << where;
        }
    }
}

TEST(DateFormatCache, LearnsAfterAFallbackAndKeepsOtherEntries) {
    const TempDir state;
    const auto file = DateFormatCache::file(state.path());
    const Calendar berlin("Europe/Berlin", "de_DE");
    const Calendar tokyo("Asia/Tokyo", "ja_JP");
    const Date soon = Date::systemNow().adding(3600);
    // Each calendar starts unanswered; the free shortDateTime then prints through the fallback and
    // must match the uncached text.
    for (const auto& calendar : {berlin, tokyo}) {
        const DateFormatCache cache(file);
        EXPECT_EQ(cache.shortDateTime(soon, calendar), std::nullopt);
        EXPECT_EQ(shortDateTime(soon, calendar, cache), shortDateTime(soon, calendar));
    }
    const DateFormatCache reader(file);
    // A fresh reader answers both, so learning Tokyo kept Berlin's entry.
    EXPECT_EQ(reader.shortDateTime(soon, berlin), shortDateTime(soon, berlin));
    EXPECT_EQ(reader.shortDateTime(soon, tokyo), shortDateTime(soon, tokyo));
    // Another locale or zone is not answered by these entries.
    EXPECT_EQ(reader.shortDateTime(soon, Calendar("Europe/Berlin", "en_GB")), std::nullopt);
    EXPECT_EQ(reader.shortDateTime(soon, Calendar("Europe/Paris", "de_DE")), std::nullopt);
}

// Whatever the file holds, the cache answers correctly or not at all. The calendar is the
// process's own, as in the tool: of the TZ and LANG its entry hands down, with the C library's
// local time (which the cache checks its offsets against) in the same zone.
TEST(DateFormatCache, DamagedOrForeignFilesOnlyFallBack) {
    const ScopedTimeZone zone{std::string("Europe/Berlin")};
    UserEnvironment user = zone.user();
    user.language = "de_DE.UTF-8";
    // The language has an encoding suffix, as LANG has in a shell, unlike the bare locales above.
    const Calendar calendar = Calendar::of(user);
    const Date date = at("2026-06-15T12:00:00Z");
    // The entry is written and answered before any damage, so a later nullopt comes from the
    // damage alone.
    const auto good = [&](const std::filesystem::path& file) {
        ASSERT_TRUE(DateFormatCache(file).remember(calendar, learnedAt));
        ASSERT_TRUE(DateFormatCache(file).shortDateTime(date, calendar).has_value());
    };
    // Changes one entry and seals it again, so that only the reader's checks can refuse it.
    const auto resealed = [](std::function<void(JSON&)> change) {
        return [change](std::string text) {
            JSON document = JSON::parse(text);
            JSON& entry = document["formats"][0];
            change(entry);
            entry["check"] = DateFormatCache::check(entry);
            return document.dump();
        };
    };
    // The first six cases break the text or alter an offset without resealing, so parsing or the
    // check must refuse them; the resealed cases pass the check and must be refused by field,
    // window, version, locale, zone or offset checks.
    const struct {
        const char* name;
        std::function<std::string(std::string)> damage;
    } cases[] = {
        {"empty", [](std::string) { return std::string(); }},
        {"binary", [](std::string) { return std::string("\0\xff{\"formats\"", 13); }},
        {"cut short", [](std::string text) { return text.substr(0, text.size() / 2); }},
        {"deeply nested", [](std::string) { return std::string(5000, '[') + std::string(5000, ']'); }},
        {"not an object", [](std::string) { return std::string("[1,2,3]"); }},
        {"a changed offset under the old check",
         [](std::string text) {
             JSON document = JSON::parse(text);
             // Berlin's June offset is 7200 seconds; a minute more, with the old check left in
             // place, must fail the check.
             document["formats"][0]["offsets"][0][1] = 7200 + 60;
             return document.dump();
         }},
        {"a field the cache cannot write", resealed([](JSON& e) { e["pattern"] = "EEEE, dd.MM.yy HH:mm"; })},
        {"an open quote", resealed([](JSON& e) { e["pattern"] = "dd.MM.yy 'um HH:mm"; })},
        {"a long run of a field", resealed([](JSON& e) { e["pattern"] = "ddd.MM.yy"; })},
        {"offsets out of order", resealed([](JSON& e) { e["offsets"].push_back(JSON::array({0, 3600})); })},
        {"an offset beyond a day", resealed([](JSON& e) { e["offsets"][0][1] = 90000; })},
        {"offsets of the wrong type", resealed([](JSON& e) { e["offsets"] = "7200"; })},
        {"a window that ended", resealed([](JSON& e) { e["to"] = e["from"].get<std::int64_t>() + 1; })},
        {"another ICU version", resealed([](JSON& e) { e["icu"] = "1.0"; })},
        {"another locale", resealed([](JSON& e) { e["locale"] = "en_US"; })},
        {"another zone", resealed([](JSON& e) { e["zone"] = "TZ=Europe/Paris"; })},
        {"offsets the C library disagrees with", resealed([](JSON& e) {
             // Each offset shifted by a minute and resealed passes the check but disagrees with
             // localtime_r under the same Berlin TZ.
             for (auto& pair : e["offsets"])
                 pair[1] = pair[1].get<std::int64_t>() + 60;
         })},
        {"an overlong marker", resealed([](JSON& e) { e["am"] = std::string(5000, 'x'); })},
        {"a string for a Boolean", resealed([](JSON& e) { e["clib"] = "false"; })},
        {"no pattern", resealed([](JSON& e) { e.erase("pattern"); })},
        {"a longer window than the cache writes", resealed([](JSON& e) {
             // The first offset's start moves with from, so the offsets stay in order and only the
             // window's length is wrong.
             e["from"] = e["from"].get<std::int64_t>() - 40 * 86'400;
             e["offsets"][0][0] = e["from"];
         })},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh folder, so no damage carries over to the next case.
        const TempDir state;
        const auto file = DateFormatCache::file(state.path());
        good(file);
        // The damage works on the text remember just wrote.
        writeFile(file, c.damage(readFile(file)));
        const DateFormatCache cache(file);
        EXPECT_EQ(cache.shortDateTime(date, calendar), std::nullopt) << c.name;
        // Asked again, the entry's check is remembered as failed, not passed over.
        EXPECT_EQ(cache.shortDateTime(date, calendar), std::nullopt) << c.name;
        // A refused entry must still leave the free function printing through the fallback.
        EXPECT_EQ(shortDateTime(date, calendar, cache), shortDateTime(date, calendar)) << c.name;
    }
    // A link in place of the file is not followed.
    const TempDir state;
    const auto target = state / "elsewhere.json";
    good(target);
    // The target holds a valid entry, so the nullopt comes only from the link at the cache's path.
    std::filesystem::create_symlink(target, DateFormatCache::file(state.path()));
    EXPECT_EQ(DateFormatCache(DateFormatCache::file(state.path())).shortDateTime(date, calendar), std::nullopt);
}
