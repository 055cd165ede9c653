/*
 * Checks the one-line summaries of every condition kind in English and another locale, the trigger
 * kinds' titles, menu order, lookup and defaults, and the editable row list that gives each
 * condition its own identity. Weekday names come from the locale passed in, with index 0 as
 * Sunday.
 */
#include "OculantCore/Time/Calendar.h"
#include "OculantModel/Triggers/TriggerCriteriaRows.h"
#include "OculantModel/Triggers/TriggerCriterionSummary.h"
#include "OculantServices/Triggers/TriggerKind.h"
#include "OculantModel/Triggers/WeekdaySymbols.h"
#include "support/FreshSimulatedMac.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

using C = TriggerCriterion;

const std::optional<std::string> english = "en_US";

// Wraps days, start minute and end minute into a schedule condition so each case reads as one
// call.
C schedule(std::set<std::int64_t> weekdays, std::int64_t start, std::int64_t end) {
    return C::Schedule{WeeklySchedule{std::move(weekdays), start, end}};
}

} // namespace

TEST(TriggerCriterionSummary, EveryKindInEnglish) {
    FreshSimulatedMac mac;
    // The last byte, 0xE9, on its own is not valid UTF-8, so the Wi-Fi summary shows the SSID
    // bytes in hex instead of as text.
    const std::vector<std::uint8_t> latin1{'C', 'a', 'f', 0xE9};
    const struct {
        C criterion;
        std::string text;
    } cases[] = {
        {C::Application{"com.example.editor", false}, "com.example.editor is running"},
        {C::Application{"com.example.editor", true}, "com.example.editor is frontmost"},
        {C::Process{"make"}, "make is running"},
        {C::ProcessInstance{ProcessIdentity{-4812, 99}}, "Process -4812 is running"},
        {schedule({2, 3, 4, 5, 6}, 540, 1020), "Schedule: Mon, Tue, Wed, Thu, Fri \u00B7 09:00\u201317:00"},
        {schedule({6}, 1320, 360), "Schedule: Fri \u00B7 22:00\u201306:00"},
        {schedule({1}, 0, 0), "Schedule: Sun \u00B7 00:00\u201300:00"},
        {schedule({6, 2}, 5, 1439), "Schedule: Mon, Fri \u00B7 00:05\u201323:59"},
        {schedule({0, 7, 9}, 60, 61), "Schedule: 0, Sat, 9 \u00B7 01:00\u201301:01"},
        {schedule({}, 60, 120), "Schedule:  \u00B7 01:00\u201302:00"},
        {C::Power{false}, "Power adapter connected"},
        {C::Power{true}, "On battery"},
        {C::Battery{20, 100}, "Battery 20\u2013100%"},
        {C::Displays{1, 32, true}, "1\u201332 external displays"},
        {C::Displays{2, 2, false}, "2\u20132 displays"},
        {C::Mirrored{true}, "Displays are mirrored"},
        {C::Mirrored{false}, "Displays are not mirrored"},
        {C::Network{"10.0.0.0/8"}, "IP address in 10.0.0.0/8"},
        {C::Gateway{"192.168.1.1"}, "Gateway in 192.168.1.1"},
        {C::DNS{"fd00::53"}, "DNS server in fd00::53"},
        {C::WiFi{{'H', 'o', 'm', 'e'}}, "Wi-Fi network is Home"},
        {C::WiFi{latin1}, "Wi-Fi network is SSID 0x436166e9"},
        {C::Volume{"/Volumes/Backup"}, "Volume mounted at /Volumes/Backup"},
        {C::AudioOutput{"BuiltInSpeakerDevice", "MacBook Speakers"}, "Sound output is MacBook Speakers"},
        {C::USB{USBDeviceIdentity{0x05ac, 0x12a8, std::nullopt}, "iPhone"}, "USB connected: iPhone (any matching model)"},
        {C::USB{USBDeviceIdentity{0x05ac, 0x12a8, "A1B2"}, "iPhone"}, "USB connected: iPhone"},
        {C::Bluetooth{BluetoothDeviceIdentity::from("a0:b1:c2:d3:e4:f5"), "Keyboard"},
         "Paired Bluetooth connected: Keyboard"},
        {C::CPU{20, true}, "CPU use at least 20%"},
        {C::CPU{5, false}, "CPU use at most 5%"},
        {C::NetworkThroughput{100, true}, "Network at least 100 KB/s"},
        {C::NetworkThroughput{12000, false}, "Network at most 12000 KB/s"},
        {C::DiskThroughput{1000, true}, "Disk at least 1000 KB/s"},
        {C::Idle{300, false}, "Idle at most 5.0 minutes"},
        {C::Idle{90, true}, "Idle at least 1.5 minutes"},
        {C::Idle{100, true}, "Idle at least 1.6666666666666667 minutes"},
    };
    // Weekdays are listed in ascending order however the set was built ({6, 2} reads Mon, Fri),
    // and numbers outside 1 to 7 print as digits. An empty set leaves an empty list, idle seconds
    // print as minutes (90 gives 1.5), and the Displays flag decides whether "external" appears.
    for (const auto& c : cases)
        EXPECT_EQ(summary(c.criterion, english), c.text) << c.text;
}

TEST(TriggerCriterionSummary, WeekdayNamesFollowTheUsersLocaleSundayFirst) {
    FreshSimulatedMac mac;
    // A time locale with an encoding suffix resolves to a locale whose short weekday names match
    // those of the bare language and region.
    const auto locale = Calendar::of(UserEnvironment{.timeLocale = "de_DE.UTF-8"}).localeIdentifier();
    EXPECT_EQ(WeekdaySymbols::shortNames(locale)[0], WeekdaySymbols::shortNames("de_DE")[0]);
    EXPECT_EQ(WeekdaySymbols::fullNames("de_DE")[1], "Montag");
    EXPECT_EQ(WeekdaySymbols::fullNames(english)[0], "Sunday");
    // Weekday 1 is Sunday and 7 is Saturday, so the summary shows them in that order in the
    // locale's short names.
    EXPECT_EQ(summary(schedule({1, 7}, 0, 0), locale), "Schedule: So., Sa. \u00B7 00:00\u201300:00");
}

TEST(TriggerKind, TitlesDefaultsAndMenuOrder) {
    FreshSimulatedMac mac;
    const auto& kinds = allTriggerKinds();
    // There are twenty kinds, and menuPosition must equal each kind's index here, so any added or
    // reordered kind has to keep both in step.
    ASSERT_EQ(kinds.size(), 20u);
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        titles.emplace_back(title(kinds[i]));
        EXPECT_EQ(menuPosition(kinds[i]), i) << title(kinds[i]);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{
                          "Application", "Process", "Schedule", "Power source", "Specific process",
                          "Display mirroring", "Battery level", "Displays", "IP address or subnet", "Gateway",
                          "DNS server", "Wi-Fi network", "Mounted volume", "Audio output", "USB device",
                          "Paired Bluetooth device", "CPU load", "Network throughput", "Disk throughput",
                          "Idle time"}));
    // Lookup matches the title exactly, so a raw kind name or a title with a trailing space gives
    // nullopt.
    EXPECT_EQ(triggerKindFrom("Power source"), TriggerKind::power);
    EXPECT_EQ(triggerKindFrom("power"), std::nullopt);
    EXPECT_EQ(triggerKindFrom("Power source "), std::nullopt);

    // Each kind's default is a condition of that kind; the placeholders fail the condition check.
    const std::set<TriggerKind> placeholders{
        TriggerKind::application, TriggerKind::process, TriggerKind::processInstance, TriggerKind::network,
        TriggerKind::gateway,     TriggerKind::dns,     TriggerKind::wifi,            TriggerKind::volume,
        TriggerKind::audioOutput, TriggerKind::usb,     TriggerKind::bluetooth};
    // Eleven kinds start as placeholders that fail isValid, and the other nine start valid.
    for (const auto kind : kinds) {
        const auto condition = initial(kind);
        EXPECT_EQ(condition.kind(), kind) << title(kind);
        EXPECT_EQ(condition.isValid(), !placeholders.contains(kind)) << title(kind);
    }
    // The schedule default is Monday to Friday (2 to 6), 09:00 to 17:00 (540 to 1020).
    EXPECT_EQ(initial(TriggerKind::schedule), schedule({2, 3, 4, 5, 6}, 540, 1020));
    EXPECT_EQ(initial(TriggerKind::idle), C(C::Idle{300, false}));
    EXPECT_EQ(initial(TriggerKind::displays), C(C::Displays{1, 32, true}));
}

TEST(TriggerCriteriaRows, RowsKeepTheirIdentityAcrossEditsAndRemovals) {
    FreshSimulatedMac mac;
    EXPECT_TRUE(TriggerCriteriaRows(std::vector<C>{}).rows.empty());
    EXPECT_TRUE(TriggerCriteriaRows(std::vector<C>{}).values().empty());

    const std::vector<C> criteria{C::Power{false}, C::CPU{20, true}, C::Power{false}};
    TriggerCriteriaRows rows(criteria);
    ASSERT_EQ(rows.rows.size(), 3u);
    EXPECT_EQ(rows.values(), criteria);
    // Each row gets its own id when built, so equal conditions stay apart. Because row equality
    // includes the id, two builds of the same list do not compare equal.
    EXPECT_NE(rows.rows[0].id, rows.rows[2].id); // equal conditions, separate rows
    EXPECT_NE(TriggerCriteriaRows(criteria), rows); // fresh identities at every build

    const auto copy = rows;
    // Editing a value keeps the row's id, but equality also compares values, so the edited list
    // differs from the copy.
    rows.rows[1].value = C::Idle{60, true};
    EXPECT_EQ(rows.rows[1].id, copy.rows[1].id);
    EXPECT_EQ(rows.values(), (std::vector<C>{C::Power{false}, C::Idle{60, true}, C::Power{false}}));
    EXPECT_NE(rows, copy);

    const auto last = rows.rows[2];
    // Removal goes by id, so only the first of the two equal Power rows is removed and the last
    // row moves up unchanged. An unknown id leaves the rows alone.
    rows.remove(rows.rows[0].id); // one of two equal conditions
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(rows.rows[1], last);
    rows.remove(UUID::random());
    EXPECT_EQ(rows.rows.size(), 2u);
}
