/*
 * Drives each trigger-condition editor the way a user would: an EditorFixture builds a
 * TriggerCriterionEditor over one stored condition, the test pokes named child widgets, and the
 * editor's write callback updates the fixture's copy and counts writes. Device lists, volumes,
 * Wi-Fi names and Bluetooth devices come from replaceable functions in TriggerEditorServices, so
 * the tests can change what they return between steps and then press a refresh button. Work the
 * editor posts to the ManualExecutor runs only in settle() or runPendingUntil(), so the
 * expectations come after those calls. The simulated-Mac cases write fact files under fresh
 * folders and read them back through the native authorization and catalog readers.
 */
#include "OculantCore/Time/Calendar.h"
#include "OculantServices/Bluetooth/BluetoothAccess.h"
#include "OculantServices/Bluetooth/BluetoothCatalog.h"
#include "OculantServices/Bluetooth/NativeBluetoothAuthorization.h"
#include "OculantServices/WiFi/NativeWiFiAuthorization.h"
#include "OculantServices/WiFi/WiFiAccess.h"
#include "OculantServices/WiFi/WiFiCatalog.h"
#include "OculantPlatform/Simulation/SimulatedApplications.h"
#include "OculantPlatform/Simulation/SimulatedBluetooth.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedWiFi.h"
#include "OculantUI/Triggers/ApplicationChoosing.h"
#include "OculantUI/Triggers/TriggerCriterionEditor.h"
#include "support/FakeRadio.h"
#include "support/FakeStatusItem.h"
#include "support/FreshSimulatedMac.h"
#include "support/ManualExecutor.h"
#include "support/Screenshot.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include "support/FakeTriggerSources.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

using C = TriggerCriterion;
using Bytes = std::vector<std::uint8_t>;

// A chooser that records its requests and answers when the test says.
class FakeApplicationChooser final : public ApplicationChoosing {
public:
    // One callback for each choose() not yet answered, oldest first; tests check its size to see
    // that a click reached the chooser.
    std::vector<std::function<void(std::optional<std::string>)>> pending;
    // Does not answer: the callback is kept until answer() is called, which is how the tests model
    // a chooser that is still open.
    void choose(QWidget*, std::function<void(std::optional<std::string>)> done) override {
        pending.push_back(std::move(done));
    }
    // Answers the oldest request; pending must not be empty, since front() on an empty vector is
    // undefined. A nullopt answer stands for a cancelled chooser.
    void answer(std::optional<std::string> bundleID) {
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done(std::move(bundleID));
    }
};

// One condition edited in a shown editor, in fresh folders and in the given locale.
struct EditorFixture {
    // Members build in declaration order, so the clock exists before the executor that takes it,
    // and services is filled in before open() passes it to an editor.
    FreshSimulatedMac mac;
    ManualClock clock;
    ManualExecutor executor{clock};
    std::optional<C> condition;
    int writes = 0;
    TriggerEditorServices services;
    std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>();
    std::unique_ptr<TriggerCriterionEditor> editor;

    // The same locale string feeds two things: the services' locale identifier, taken from
    // Calendar, and Qt's default locale, which drives number parsing in the fields.
    explicit EditorFixture(const char* locale = "en_US.UTF-8") {
        services.locale = Calendar::of(UserEnvironment{.allLocale = locale}).localeIdentifier();
        // Qt wants a name such as "de_DE", so the encoding after the first dot is cut off:
        // "de_DE.UTF-8" becomes "de_DE".
        QLocale::setDefault(QLocale(QString::fromLatin1(locale).section(QLatin1Char('.'), 0, 0)));
        // The facts folder exists from the start, so tests that write simulated facts need not
        // create it.
        std::filesystem::create_directories(mac.sim / "facts");
        services.urlOpener = opener;
    }
    // The editor goes first, while the services and the executor it may still use are alive; then
    // the default locale is restored for the next test, and deferred deletes are flushed so no
    // widget outlives the fixture.
    ~EditorFixture() {
        editor.reset();
        QLocale::setDefault(QLocale::c());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Reopening replaces the earlier editor and resets writes, so one test can edit several
    // conditions in turn. The getter hands the editor the current copy, and every change the
    // editor reports becomes the new copy.
    void open(C initial) {
        condition = std::move(initial);
        writes = 0;
        editor = std::make_unique<TriggerCriterionEditor>([this] { return *condition; },
                                                          [this](const C& changed) {
                                                              condition = changed;
                                                              ++writes;
                                                          },
                                                          services);
        editor->resize(520, 520);
        editor->show();
        settle();
    }
    // Runs posted executor work first and then Qt events, since executor results may queue UI
    // updates; deleteLater'd widgets are then removed, so findChild no longer sees replaced rows.
    void settle() {
        executor.runPending();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A missing child fails the test through EXPECT_NE, names it in the failure message, and
    // returns null; callers that dereference it then crash instead of going on.
    template <typename Widget = QWidget> Widget* child(const char* name) const {
        auto* found = editor->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QStringList rows(const char* picker) const {
        QStringList shown;
        auto* box = child<QComboBox>(picker);
        for (int i = 0; i < box->count(); ++i)
            shown << box->itemText(i);
        return shown;
    }
    // setCurrentIndex alone does not emit activated, which is the user-choice signal, so it is
    // emitted by hand to act like a click on a row.
    void choose(const char* picker, int index) {
        auto* box = child<QComboBox>(picker);
        box->setCurrentIndex(index);
        emit box->activated(index);
        settle();
    }
    // Writes the fact's JSON under the group named by the fact type, in the fixture's simulated
    // root.
    template <typename Fact> void write(const Fact& fact) { SimulatedFacts::write(mac.sim.path(), Fact::group, fact.toJSON()); }
    // isVisibleTo checks visibility relative to the editor, so it answers correctly even for
    // widgets whose ancestors are hidden.
    bool shown(const char* name) const { return child(name)->isVisibleTo(editor.get()); }
};

// Keeps each char as one byte with no encoding step, so UTF-8 text becomes its raw UTF-8 bytes.
Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

} // namespace

// Typing edits the condition in place, while choosing a kind swaps in that kind's empty initial
// condition and drops the typed address.
TEST(CriterionEditor, TheKindPickerReplacesTheWholeCondition) {
    EditorFixture f;
    f.open(C::Gateway{"10.0.0.1"});
    auto* address = f.child<QLineEdit>("criterionAddress");
    EXPECT_EQ(address->text().toStdString(), "10.0.0.1");
    QTest::keyClicks(address, QStringLiteral("0"));
    EXPECT_EQ(*f.condition, C(C::Gateway{"10.0.0.10"})) << "typing keeps the kind";

    auto* kind = f.child<QComboBox>("criterionKind");
    // Network is chosen first, so that choosing Gateway afterwards is a real change and shows that
    // the typed address is not brought back.
    for (const auto& [title, initial] : {std::pair{"IP address or subnet", C(C::Network{""})},
                                         std::pair{"Gateway", C(C::Gateway{""})}}) {
        const int index = kind->findText(QString::fromLatin1(title));
        ASSERT_GE(index, 0) << title;
        kind->setCurrentIndex(index);
        emit kind->activated(index);
        f.settle();
        EXPECT_EQ(*f.condition, initial) << title;
    }
}

// Moving one bound past the other drags the other along, so the stored range never has a minimum
// above its maximum.
TEST(CriterionEditor, RangeSteppersCoupleTheirBounds) {
    EditorFixture f;
    f.open(C::Battery{20, 50});
    auto* minimum = f.child<QSpinBox>("rangeMinimum");
    auto* maximum = f.child<QSpinBox>("rangeMaximum");
    EXPECT_EQ(maximum->maximum(), 100);
    // The minimum is raised from 20 to 60, above the maximum of 50, so the maximum is pushed up to
    // 60 as well; the label then shows the new maximum.
    minimum->setValue(60);
    EXPECT_EQ(*f.condition, C(C::Battery{60, 60}));
    EXPECT_EQ(maximum->value(), 60);
    EXPECT_EQ(f.child<QLabel>("rangeMaximumLabel")->text().toStdString(), "At most 60%");
    // The opposite direction: the maximum drops from 60 to 40 and pulls the minimum down with it.
    maximum->setValue(40);
    EXPECT_EQ(*f.condition, C(C::Battery{40, 40}));
    EXPECT_EQ(f.child<QLabel>("rangeMinimumLabel")->text().toStdString(), "At least 40%");

    // A display count has an upper bound of 32 instead of 100, and its labels carry no percent
    // sign; a maximum of 0 pulls the minimum of 1 down to 0.
    f.open(C::Displays{1, 2, true});
    EXPECT_EQ(f.child<QSpinBox>("rangeMaximum")->maximum(), 32);
    f.child<QSpinBox>("rangeMaximum")->setValue(0);
    EXPECT_EQ(*f.condition, C(C::Displays{0, 0, true}));
    EXPECT_EQ(f.child<QLabel>("rangeMaximumLabel")->text().toStdString(), "At most 0");
}

// Each case shows a stored value, checks its text in the locale, replaces the whole text with
// typed input and checks the stored result.
TEST(CriterionEditor, NumberFieldsUseTheLocaleWithoutGrouping) {
    struct Case {
        const char* locale;
        C shown;
        const char* field;
        const char* shownText;
        const char* typed;
        C stored;
    };
    // Large numbers are shown with no group separators in either locale. Idle is stored in seconds
    // and shown in minutes: 300 is shown as "5", typing "7.5" stores 450, German "7,5" stores 450
    // too, and "-1" stores -60, since the field does not reject a negative number.
    const Case cases[] = {
        {"en_US.UTF-8", C::DiskThroughput{1000, true}, "throughputKilobytes", "1000", "250000",
         C::DiskThroughput{250000, true}},
        {"de_DE.UTF-8", C::NetworkThroughput{12000, false}, "throughputKilobytes", "12000", "2000000",
         C::NetworkThroughput{2000000, false}},
        {"en_US.UTF-8", C::Idle{300, true}, "idleMinutes", "5", "7.5", C::Idle{450, true}},
        {"de_DE.UTF-8", C::Idle{150, false}, "idleMinutes", "2,5", "7,5", C::Idle{450, false}},
        {"en_US.UTF-8", C::Idle{300, true}, "idleMinutes", "5", "-1", C::Idle{-60, true}},
    };
    // Each case builds its own fixture, because the locale is set only when the fixture is built.
    for (const auto& c : cases) {
        EditorFixture f(c.locale);
        f.open(c.shown);
        auto* field = f.child<QLineEdit>(c.field);
        EXPECT_EQ(field->text().toStdString(), c.shownText) << c.locale;
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        EXPECT_EQ(*f.condition, c.stored) << c.locale << " " << c.typed;
    }
    // The comparison picker flips the comparison flag from true to false and leaves the kilobyte
    // figure as it was.
    EditorFixture f;
    f.open(C::NetworkThroughput{100, true});
    EXPECT_EQ(f.child<QLineEdit>("throughputKilobytes")->accessibleName().toStdString(), "Network throughput in KB/s");
    f.choose("criterionComparison", 1);
    EXPECT_EQ(*f.condition, C(C::NetworkThroughput{100, false}));
}

TEST(CriterionEditor, DevicePickersKeepTheStoredValueUntilAnotherIsChosen) {
    EditorFixture f;
    int reads = 0;
    // Two running processes. The stored condition names PID 4242, whose second number differs from
    // the running make process, so it is shown as an ended process.
    std::vector<NativeProcess> running{FakeTriggerSources::process(300, "cc", {}, 2), FakeTriggerSources::process(4242, "make", {}, 5)};
    f.services.processes = [&] {
        ++reads;
        return running;
    };
    // The services' process function is read once when the editor opens; reads counts the calls.
    f.open(C::ProcessInstance{ProcessIdentity{4242, 1}});
    EXPECT_EQ(reads, 1) << "read as the block comes on screen";
    // While the stored process matches no listed entry, it sits in an extra first row marked as
    // ended, ahead of the running ones.
    EXPECT_EQ(f.rows("processPicker"), (QStringList{"PID 4242 (ended)", "cc (300)", "make (4242)"}));
    // Choosing the stored row again keeps the condition as it was.
    f.choose("processPicker", 0);
    EXPECT_EQ(*f.condition, C(C::ProcessInstance{ProcessIdentity{4242, 1}}));
    // Choosing make stores its identity with 5 as the second number; the extra row then goes away,
    // so make is at index 1.
    f.choose("processPicker", 2);
    EXPECT_EQ(*f.condition, C(C::ProcessInstance{ProcessIdentity{4242, 5}}));
    EXPECT_EQ(f.rows("processPicker"), (QStringList{"cc (300)", "make (4242)"}));
    EXPECT_EQ(f.child<QComboBox>("processPicker")->currentIndex(), 1);
    // After make ends, a refresh reads the list again; the stored process is missing from it, so
    // the ended row comes back while the condition stays as chosen.
    running.pop_back();
    f.child<QPushButton>("refreshProcesses")->click();
    f.settle();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(f.rows("processPicker"), (QStringList{"PID 4242 (ended)", "cc (300)"}));
    EXPECT_EQ(*f.condition, C(C::ProcessInstance{ProcessIdentity{4242, 5}}));

    // Audio output works the same way: a stored output missing from the list is shown first and
    // marked as unavailable.
    std::optional<std::vector<NativeAudioOutput>> outputs = std::vector<NativeAudioOutput>{{"usb-1", "Desk speakers"}};
    f.services.audioOutputs = [&] { return outputs; };
    f.open(C::AudioOutput{"hdmi-2", "Monitor"});
    EXPECT_EQ(f.rows("audioPicker"), (QStringList{"Monitor (unavailable)", "Desk speakers"}));
    f.choose("audioPicker", 0);
    EXPECT_EQ(*f.condition, C(C::AudioOutput{"hdmi-2", "Monitor"}));
    f.choose("audioPicker", 1);
    EXPECT_EQ(*f.condition, C(C::AudioOutput{"usb-1", "Desk speakers"}));
    // When the read fails (nullopt), the list is empty, so only the stored output is shown, marked
    // as unavailable.
    outputs.reset();
    f.child<QPushButton>("refreshOutputs")->click();
    f.settle();
    EXPECT_EQ(f.rows("audioPicker"), (QStringList{"Desk speakers (unavailable)"}));

    // The identity has an empty serial, so the help text says that any connected device of the
    // same model matches.
    const USBDeviceIdentity keyboard{0x05ac, 0x0250, ""};
    f.services.usbDevices = [&] { return std::vector<NativeUSBDevice>{{keyboard, "Keyboard"}}; };
    // An empty USB condition gets a placeholder as its first row, so the real device is at index
    // 1.
    f.open(C::USB{USBDeviceIdentity{}, ""});
    EXPECT_EQ(f.rows("usbPicker").first().toStdString(), "Choose a USB device");
    EXPECT_EQ(f.child<QLabel>("usbHelp")->text().toStdString(),
              "Without a serial number, this matches any connected device of the same model.");
    // After a device is chosen the placeholder goes, leaving one row, and the help text changes to
    // serial-number matching.
    f.choose("usbPicker", 1);
    EXPECT_EQ(*f.condition, C(C::USB{keyboard, "Keyboard"}));
    EXPECT_EQ(f.rows("usbPicker").size(), 1);
    EXPECT_EQ(f.child<QLabel>("usbHelp")->text().toStdString(),
              "Matches this device by its serial number, including after reconnecting to another port.");
}

// The mounted-volume list is read each time the menu is about to show, not when the editor opens.
TEST(CriterionEditor, VolumeMenuIsReadWhenItOpens) {
    EditorFixture f;
    std::optional<std::set<std::string>> mounted;
    f.services.mountedVolumes = [&] { return mounted; };
    f.open(C::Volume{""});
    auto* menu = f.child<QMenu>("volumeMenu");
    // Emits aboutToShow by hand so the menu rebuilds its actions without being shown on screen.
    const auto items = [&] {
        emit menu->aboutToShow();
        QStringList titles;
        for (auto* action : menu->actions())
            titles << action->text();
        return titles;
    };
    // A failed read (nullopt) gives one disabled placeholder action.
    EXPECT_EQ(items(), QStringList{"No mounted volumes available"});
    EXPECT_FALSE(menu->actions().first()->isEnabled());
    // The set sorts its paths by byte order, so "/" comes first and the uppercase "Backup" comes
    // before "usb".
    mounted = std::set<std::string>{"/media/usb", "/media/Backup", "/"};
    EXPECT_EQ(items(), (QStringList{"/", "/media/Backup", "/media/usb"}));
    menu->actions()[1]->trigger();
    f.settle();
    EXPECT_EQ(*f.condition, C(C::Volume{"/media/Backup"}));
    EXPECT_EQ(f.child<QLineEdit>("criterionMountPath")->text().toStdString(), "/media/Backup");
}

// A cancelled choice writes nothing; a chosen bundle ID replaces only that ID and keeps the flag
// the condition already had.
TEST(CriterionEditor, ChooseAppGoesThroughTheChooser) {
    EditorFixture f;
    auto chooser = std::make_shared<FakeApplicationChooser>();
    f.services.applications = chooser;
    f.open(C::Application{"com.example.old", true});
    f.child<QPushButton>("chooseApplication")->click();
    ASSERT_EQ(chooser->pending.size(), 1u);
    // Cancelling must not call the write callback, which writes counts.
    chooser->answer(std::nullopt);
    EXPECT_EQ(f.writes, 0);
    f.child<QPushButton>("chooseApplication")->click();
    chooser->answer("com.example.renderer");
    f.settle();
    EXPECT_EQ(*f.condition, C(C::Application{"com.example.renderer", true}));
    EXPECT_EQ(f.child<QLineEdit>("criterionBundleID")->text().toStdString(), "com.example.renderer");
}

// Without a simulated root the reader returns an empty set, and the dialog shows a
// "noApplications" label instead of rows.
TEST(RunningApplicationChooser, OffersTheSimulatedMacsApplicationsOrNoneWithoutIt) {
    struct Case {
        bool simulated;
        QStringList offered;
    };
    for (const auto& c : {Case{true, {"com.example.editor", "org.example.Viewer"}}, Case{false, {}}}) {
        FreshSimulatedMac mac;
        if (c.simulated) {
            SimulatedApplications fact;
            fact.running = {"org.example.Viewer", "com.example.editor"};
            SimulatedFacts::write(mac.sim.path(), SimulatedApplications::group, fact.toJSON());
        }
        // A root is only given when the applications fact was written; otherwise it stays nullopt.
        const SimulatedRoot root = c.simulated ? mac.root() : std::nullopt;
        QWidget parent;
        std::optional<std::optional<std::string>> answer;
        // The returned chooser is used at once in a single expression, and the dialog it opens is
        // found under the parent by its object name.
        makeRunningApplicationChooser(
            [root] {
                const auto fact = SimulatedApplications::read(root);
                return fact ? fact->running : std::set<std::string>{};
            },
            UserEnvironment{.allLocale = "en_US.UTF-8"})
            ->choose(&parent, [&](std::optional<std::string> chosen) { answer = chosen; });
        QApplication::processEvents();
        auto* dialog = parent.findChild<QDialog*>(QStringLiteral("applicationChooser"));
        ASSERT_NE(dialog, nullptr);
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("applicationList"));
        QStringList offered;
        for (int i = 0; i < list->count(); ++i)
            offered << list->item(i)->text();
        EXPECT_EQ(offered, c.offered);
        // The noApplications label exists only when no applications are listed.
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("noApplications")) != nullptr, !c.simulated);
        if (c.simulated) {
            list->setCurrentRow(1);
            dialog->accept();
            EXPECT_EQ(answer, std::optional<std::optional<std::string>>(std::string("org.example.Viewer")));
        } else {
            dialog->reject();
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(*answer, std::nullopt);
        }
        // Dialogs closed with deleteLater are flushed before the next case builds a new parent.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The Wi-Fi block follows a fake permission source: denied disables reading the current network
// and offers a settings button, allowed lets the names be read, and each change of permission
// drops the names read before.
TEST(WiFiConditionEditor, LinesFollowThePermissionAndNamesAreBytes) {
    EditorFixture f;
    auto source = std::make_shared<FakeWiFiAuthorization>();
    source->current = WiFiPermission::denied;
    f.services.wifi = WiFiAccess::create([source] { return source; });
    // Three names that differ only in case and suffix, so the test shows how the offered buttons
    // are ordered.
    std::optional<WiFiCatalog::SSIDs> names = WiFiCatalog::SSIDs{bytes("Office-5G"), bytes("Office"), bytes("office")};
    f.services.wifiNames = [&] { return names; };
    f.open(C::WiFi{bytes("Home")});
    EXPECT_EQ(f.child<QLabel>("wifiPermissionLine")->text().toStdString(),
              "Location access denied. Allow Oculant in Privacy & Security \u2192 Location Services.");
    EXPECT_FALSE(f.child<QPushButton>("wifiGetCurrent")->isEnabled());
    ASSERT_TRUE(f.shown("wifiPermissionButton"));
    std::filesystem::create_directories(screenshots);
    EXPECT_TRUE(saveScreenshot(f.editor->grab().toImage(), screenshots, "wifi-editor-denied"));
    f.child<QPushButton>("wifiPermissionButton")->click();
    EXPECT_EQ(f.opener->opened, (std::vector<std::string>{
                                    "x-apple.systempreferences:com.apple.preference.security?Privacy_LocationServices"}));
    // An opener that cannot open a Mac's settings pane: no button.
    f.opener->opensEverything = false;
    f.editor->refresh();
    EXPECT_FALSE(f.shown("wifiPermissionButton"));

    // report pushes the new permission to the editor; settle runs the posted update.
    source->report(WiFiPermission::allowed);
    f.settle();
    EXPECT_EQ(f.child<QLabel>("wifiPermissionLine")->text().toStdString(), "Location access allowed.");
    f.child<QPushButton>("wifiGetCurrent")->click();
    f.settle();
    QStringList offered;
    for (auto* use : f.editor->findChildren<QPushButton*>(QStringLiteral("wifiUseName")))
        offered << use->text();
    // The buttons come in byte order of the names, not in the order the catalog gave them:
    // uppercase "Office" before lowercase "office".
    EXPECT_EQ(offered, (QStringList{"Use Office", "Use Office-5G", "Use office"}));
    EXPECT_TRUE(saveScreenshot(f.editor->grab().toImage(), screenshots, "wifi-editor-allowed"));
    // Index 1 is the "Office-5G" button in the order checked just above.
    f.editor->findChildren<QPushButton*>(QStringLiteral("wifiUseName"))[1]->click();
    f.settle();
    EXPECT_EQ(*f.condition, C(C::WiFi{bytes("Office-5G")}));

    // A change of permission drops the names read before.
    source->report(WiFiPermission::denied);
    f.settle();
    EXPECT_TRUE(f.editor->findChildren<QPushButton*>(QStringLiteral("wifiUseName")).isEmpty());

    // Interfaces but no network; then no interface list at all.
    source->report(WiFiPermission::allowed);
    // An empty list means the interfaces were read but no network was joined; nullopt means the
    // read itself failed, which shows a different line and hides the no-name line.
    names = WiFiCatalog::SSIDs{};
    f.child<QPushButton>("wifiGetCurrent")->click();
    f.settle();
    EXPECT_TRUE(f.shown("wifiNoName"));
    names.reset();
    f.child<QPushButton>("wifiGetCurrent")->click();
    f.settle();
    EXPECT_TRUE(f.shown("wifiReadFailed"));
    EXPECT_FALSE(f.shown("wifiNoName"));
}

// The warning counts bytes, not characters: 32 bytes is allowed, 33 is not, and a backspace
// removes the warning again.
TEST(WiFiConditionEditor, TheWarningCountsTypedBytesAndOddNamesAreKept) {
    EditorFixture f;
    f.open(C::WiFi{Bytes(32, 'a')});
    auto* field = f.child<QLineEdit>("wifiName");
    EXPECT_FALSE(f.shown("wifiNameWarning"));
    QTest::keyClicks(field, QStringLiteral("b"));
    EXPECT_EQ(*f.condition, C(C::WiFi{bytes(std::string(32, 'a') + "b")}));
    EXPECT_TRUE(f.shown("wifiNameWarning"));
    EXPECT_EQ(f.child<QLabel>("wifiNameWarning")->text().toStdString(), "This name uses 33 bytes. Use at most 32.");
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(f.shown("wifiNameWarning"));

    // The bytes 0xff and 'a' do not form valid UTF-8, so the text field is hidden and the network
    // is shown in hex; nothing is written until the user asks to type a name, which clears the
    // stored bytes.
    f.open(C::WiFi{Bytes{0xff, 'a'}});
    EXPECT_FALSE(f.shown("wifiName"));
    EXPECT_EQ(f.child<QLabel>("wifiSelectedNetwork")->text().toStdString(), "Selected network: SSID 0xff61");
    EXPECT_EQ(f.writes, 0);
    f.child<QPushButton>("wifiEnterName")->click();
    f.settle();
    EXPECT_EQ(*f.condition, C(C::WiFi{Bytes{}}));
    EXPECT_TRUE(f.shown("wifiName"));
}

// The simulated Mac's interface carries a UTF-8 name; it is read through the native reader and
// offered and stored as those same bytes.
TEST(WiFiConditionEditor, TheSimulatedMacsNetworkIsOffered) {
    EditorFixture f;
    SimulatedWiFi fact;
    fact.authorization = 3;
    fact.interfaces = std::vector{SimulatedWiFi::Interface{"en0", true, bytes("Caf\xc3\xa9 Lumi\xc3\xa8re")}};
    f.write(fact);
    // Both services read the fixture's simulated root, so permission and names come from the fact
    // written above.
    f.services.wifi = WiFiAccess::create([&] { return NativeWiFiAuthorization::create(f.executor, f.mac.root()); });
    f.services.wifiNames = [&] { return WiFiCatalog::readSystem(f.mac.root()); };
    f.open(C::WiFi{bytes("Home")});
    EXPECT_TRUE(f.child<QPushButton>("wifiGetCurrent")->isEnabled());
    f.child<QPushButton>("wifiGetCurrent")->click();
    f.settle();
    const auto offered = f.editor->findChildren<QPushButton*>(QStringLiteral("wifiUseName"));
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0]->text().toStdString(), "Use Caf\xc3\xa9 Lumi\xc3\xa8re");
    offered[0]->click();
    f.settle();
    EXPECT_EQ(*f.condition, C(C::WiFi{bytes("Caf\xc3\xa9 Lumi\xc3\xa8re")}));
}

// Bluetooth reads paired devices from the simulated Mac, keeps a stored device that is not paired
// as an unavailable first row, and reacts to changes written to the fact file while the editor is
// open.
TEST(BluetoothConditionEditor, TheSimulatedMacsPairedDevicesAndStatus) {
    EditorFixture f;
    SimulatedBluetooth fact;
    fact.authorization = 2; // denied
    fact.devices = {{"aa:bb:cc:dd:ee:01", std::string("Headphones"), true},
                    {"aa:bb:cc:dd:ee:02", std::string("Keyboard"), false}};
    f.write(fact);
    f.services.bluetooth =
        BluetoothAccess::create([&] { return NativeBluetoothAuthorization::create(f.executor, f.mac.root()); });
    f.services.bluetoothDevices = [&] { return BluetoothCatalog::read(f.mac.root(), UserEnvironment{.allLocale = "en_US.UTF-8"}); };
    // The stored device's address is not among the paired devices in the fact, so it can only be
    // shown as unavailable.
    const auto speaker = *BluetoothDeviceIdentity::from("aa:bb:cc:dd:ee:09");
    f.open(C::Bluetooth{speaker, "Speaker"});
    EXPECT_EQ(f.child<QLabel>("bluetoothStatusLine")->text().toStdString(),
              "Bluetooth access denied. Allow Oculant in Privacy & Security \u2192 Bluetooth.");
    EXPECT_EQ(f.rows("bluetoothDevice"), QStringList{"Speaker \u00b7 aa:bb:cc:dd:ee:09 (unavailable)"});
    EXPECT_FALSE(f.child<QPushButton>("bluetoothRefresh")->isEnabled());
    std::filesystem::create_directories(screenshots);
    EXPECT_TRUE(saveScreenshot(f.editor->grab().toImage(), screenshots, "bluetooth-editor-denied"));
    f.child<QPushButton>("bluetoothStatusButton")->click();
    EXPECT_EQ(f.opener->opened,
              (std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_Bluetooth"}));

    // Allowed while the editor is open: the list fills without a click.
    fact.authorization = 3;
    f.write(fact);
    // No click is involved: the executor keeps running posted work until the native authorization
    // has seen the rewritten fact and the list holds three rows.
    ASSERT_TRUE(f.executor.runPendingUntil([&] { return f.rows("bluetoothDevice").size() == 3; }));
    f.settle();
    EXPECT_EQ(f.child<QLabel>("bluetoothStatusLine")->text().toStdString(), "Bluetooth access allowed.");
    EXPECT_EQ(f.rows("bluetoothDevice"), (QStringList{"Speaker \u00b7 aa:bb:cc:dd:ee:09 (unavailable)",
                                                      "Headphones \u00b7 aa:bb:cc:dd:ee:01 (connected)",
                                                      "Keyboard \u00b7 aa:bb:cc:dd:ee:02 (not connected)"}));
    EXPECT_FALSE(f.shown("bluetoothStatusButton"));
    EXPECT_TRUE(saveScreenshot(f.editor->grab().toImage(), screenshots, "bluetooth-editor-allowed"));
    f.choose("bluetoothDevice", 2);
    EXPECT_EQ(*f.condition, C(C::Bluetooth{*BluetoothDeviceIdentity::from("aa:bb:cc:dd:ee:02"), "Keyboard"}));
    // Once a paired device is chosen, the unavailable row for the old device is dropped, leaving
    // two rows.
    EXPECT_EQ(f.rows("bluetoothDevice").size(), 2);

    // Bluetooth off: no list, no empty-list line, and the Bluetooth pane offered.
    fact.state = 4;
    f.write(fact);
    // Again the executor runs until the rewritten fact takes effect; only one row is left, the
    // chosen device.
    ASSERT_TRUE(f.executor.runPendingUntil([&] { return f.rows("bluetoothDevice").size() == 1; }));
    f.settle();
    EXPECT_EQ(f.child<QPushButton>("bluetoothStatusButton")->text().toStdString(), "Open Bluetooth settings");
    EXPECT_FALSE(f.shown("bluetoothListLine"));
}
