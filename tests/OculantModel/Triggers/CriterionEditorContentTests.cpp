/*
 * Checks the pure helpers behind the condition editor: range steppers that keep a minimum and
 * maximum ordered, typed text turned into an address condition of the chosen kind, rows describing
 * a stored process, output or USB device against what is listed now, USB help text and the sorted
 * volume menu. Each helper maps values to new values, so cases share no state.
 */
#include "OculantModel/Triggers/CriterionEditorContent.h"

#include "support/FakeTriggerSources.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

namespace E = CriterionEditorContent;
using C = TriggerCriterion;

} // namespace

TEST(CriterionEditorContent, RangeSteppersKeepTheirPairOrdered) {
    // Battery at least 20 % and at most 50 %.
    const C::Battery battery{20, 50};
    // A minimum raised above the maximum pulls the maximum up with it (60 over 50 gives 60-60). A
    // maximum lowered below the minimum pulls the minimum down (40 under 60 gives 40-40). Moves
    // that keep the pair ordered change only one end.
    EXPECT_EQ(E::batteryMinimum(battery, 60), C(C::Battery{60, 60}));
    EXPECT_EQ(E::batteryMaximum(C::Battery{60, 60}, 40), C(C::Battery{40, 40}));
    EXPECT_EQ(E::batteryMinimum(battery, 0), C(C::Battery{0, 50}));
    EXPECT_EQ(E::batteryMaximum(battery, 0), C(C::Battery{0, 0}));
    EXPECT_EQ(E::batteryMaximum(battery, 70), C(C::Battery{20, 70}));
    // Displays the same, and the built-in choice kept.
    const C::Displays displays{1, 2, true};
    EXPECT_EQ(E::displaysMinimum(displays, 32), C(C::Displays{32, 32, true}));
    EXPECT_EQ(E::displaysMaximum(displays, 0), C(C::Displays{0, 0, true}));
    EXPECT_EQ(E::displaysMinimum(displays, 0), C(C::Displays{0, 2, true}));
}

TEST(CriterionEditorContent, TypingAnAddressKeepsItsKind) {
    EXPECT_EQ(E::address(TriggerKind::gateway, "10.0.0.1"), C(C::Gateway{"10.0.0.1"}));
    EXPECT_EQ(E::address(TriggerKind::dns, "fd00::/8"), C(C::DNS{"fd00::/8"}));
    EXPECT_EQ(E::address(TriggerKind::network, " 10.0.0.0/8"), C(C::Network{" 10.0.0.0/8"}));
}

TEST(CriterionEditorContent, SelectionRowsDescribeWhatIsNotListed) {
    const std::vector<NativeProcess> processes{FakeTriggerSources::process(4242, "make", {}, 10), FakeTriggerSources::process(77, "cc", {}, 11)};
    struct ProcessCase {
        ProcessIdentity stored;
        std::optional<std::string> row;
    };
    // A process matches only when both identity fields agree, so the same PID with another second
    // field reads as ended. An all-zero identity asks for a choice, and a listed process needs no
    // extra row (nullopt).
    for (const auto& c : {ProcessCase{{4242, 10}, std::nullopt}, ProcessCase{{4242, 9}, "PID 4242 (ended)"},
                          ProcessCase{{0, 0}, "Choose a process"}, ProcessCase{{31, 10}, "PID 31 (ended)"}})
        EXPECT_EQ(E::processSelectionRow(c.stored, processes), c.row) << c.stored.pid;
    EXPECT_EQ(E::processSelectionRow({4242, 10}, {}), "PID 4242 (ended)");
    EXPECT_EQ(E::processRow(processes[0]), "make (4242)");

    const std::vector<NativeAudioOutput> outputs{{"usb-1", "Desk speakers"}};
    struct AudioCase {
        C::AudioOutput stored;
        std::optional<std::string> row;
    };
    // Outputs match on the uid alone, so a renamed output still counts as listed, and an unlisted
    // one is shown by its stored name.
    for (const auto& c : {AudioCase{{"usb-1", "Old name"}, std::nullopt},
                          AudioCase{{"hdmi-2", "Monitor"}, "Monitor (unavailable)"},
                          AudioCase{{"", ""}, "Choose an output"}})
        EXPECT_EQ(E::audioSelectionRow(c.stored, outputs), c.row) << c.stored.uid;

    const USBDeviceIdentity serial{0x05ac, 0x1234, "A1"};
    const std::vector<NativeUSBDevice> devices{{serial, "Keyboard"}};
    struct USBCase {
        C::USB stored;
        std::optional<std::string> row;
    };
    // Devices match on the whole identity, so a different serial, or no serial against a listed
    // device that has one, reads as not connected.
    for (const auto& c : {USBCase{{serial, "Keyboard"}, std::nullopt},
                          USBCase{{{0x05ac, 0x1234, "B2"}, "Keyboard"}, "Keyboard (not connected)"},
                          USBCase{{{0x05ac, 0x1234, std::nullopt}, "Keyboard"}, "Keyboard (not connected)"},
                          USBCase{{{0, 0, std::nullopt}, ""}, "Choose a USB device"}})
        EXPECT_EQ(E::usbSelectionRow(c.stored, devices), c.row) << c.stored.name;
}

TEST(CriterionEditorContent, USBHelpFollowsTheSerialNumberEvenWhenEmpty) {
    EXPECT_EQ(E::usbHelp({1, 2, "A1"}), E::usbSerialHelp);
    // Only a missing serial selects the model help; an empty serial string still counts as a
    // serial.
    EXPECT_EQ(E::usbHelp({1, 2, ""}), E::usbSerialHelp);
    EXPECT_EQ(E::usbHelp({1, 2, std::nullopt}), E::usbModelHelp);
}

TEST(CriterionEditorContent, VolumeMenuIsInPlainByteOrder) {
    // A missing set and an empty set both give an empty menu.
    EXPECT_TRUE(E::volumeMenu(std::nullopt).empty());
    EXPECT_TRUE(E::volumeMenu(std::set<std::string>{}).empty());
    // Upper case before lower case, digits by character, bytes above 0x7f last.
    const std::set<std::string> mounted{"/media/b", "/media/B", "/media/disk10", "/media/disk9", "/media/\xc3\xa9t\xc3\xa9"};
    EXPECT_EQ(E::volumeMenu(mounted), (std::vector<std::string>{"/media/B", "/media/b", "/media/disk10", "/media/disk9",
                                                               "/media/\xc3\xa9t\xc3\xa9"}));
}
