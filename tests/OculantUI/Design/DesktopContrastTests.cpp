/*
 * Tests how desktop contrast hints become the app's increased-contrast flag. asksIncreasedContrast
 * is checked as a pure function over ContrastHints. DesktopContrast is checked end to end: hints
 * are fed through a fake ContrastSource and the resolved palette tokens are read.
 * DesktopContrastSource is checked through its static takePortalSetting parser and against a fake
 * settings portal served on a private D-Bus. Hints flow from the source's start callback, through
 * DesktopContrast, into ApplicationAppearance::shared(), and from there into every
 * DesignPalette::resolve().
 */
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Design/DesktopContrast.h"
#include "OculantUI/Design/DesktopContrastSource.h"
#include "support/AppPalette.h"
#include "support/PrivateBus.h"
#include "support/QtSpin.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <map>

using namespace oculant;
using namespace oculant::test;

namespace {

// Says what a test tells it to.
class FakeContrastSource final : public ContrastSource {
  public:
    // start only stores the callback, and report calls it, so report is usable only after whoever
    // owns the source has called start.
    void start(std::function<void(const ContrastHints&)> changed) override { m_changed = std::move(changed); }
    void report(const ContrastHints& hints) const { m_changed(hints); }

  private:
    std::function<void(const ContrastHints&)> m_changed;
};

// Contrast as a fake source says it, for one test; normal again afterwards.
struct FollowedContrast {
    // Non-owning: once the fake is moved into DesktopContrast, this pointer stays valid only while
    // contrast lives.
    FakeContrastSource* source = nullptr;
    std::unique_ptr<DesktopContrast> contrast;
    // The raw pointer is taken before the unique_ptr is moved away. The tests call report straight
    // after construction, so the source already has its callback by then.
    FollowedContrast() {
        auto fake = std::make_unique<FakeContrastSource>();
        source = fake.get();
        contrast = std::make_unique<DesktopContrast>(std::move(fake));
    }
};

// Each field may be absent. The three helpers below fill one field and leave the other two absent,
// so each row tests a single hint.
ContrastHints hints(std::optional<std::uint32_t> portalContrast, std::optional<bool> gnomeHighContrast,
                    std::vector<std::string> themeNames) {
    ContrastHints made;
    made.portalContrast = portalContrast;
    made.gnomeHighContrast = gnomeHighContrast;
    made.themeNames = std::move(themeNames);
    return made;
}
ContrastHints portal(std::uint32_t contrast) {
    return hints(contrast, std::nullopt, {});
}
ContrastHints gnome(bool highContrast) {
    return hints(std::nullopt, highContrast, {});
}
ContrastHints themes(std::vector<std::string> names) {
    return hints(std::nullopt, std::nullopt, std::move(names));
}

} // namespace

TEST(DesktopContrast, EachHintTurnsIncreasedContrastOnOrLeavesItOff) {
    struct Case {
        const char* name;
        ContrastHints hints;
        bool increased;
    };
    // As the rows show, portal contrast 1 turns it on, while 0 or any other value does not. The
    // GNOME flag counts as given. A theme name counts if it spells high contrast in any case, with
    // or without spaces, e.g. "highcontrast" or "Breeze High Contrast". One hint that is on wins
    // over others that are off.
    const Case cases[] = {
        {"nothing said", {}, false},
        {"portal: no preference", portal(0), false},
        {"portal: higher contrast", portal(1), true},
        {"portal: a value it does not define", portal(2), false},
        {"GNOME high contrast on", gnome(true), true},
        {"GNOME high contrast off", gnome(false), false},
        {"GTK theme HighContrast", themes({"HighContrast"}), true},
        {"GTK theme HighContrastInverse", themes({"HighContrastInverse"}), true},
        {"icon theme in lower case", themes({"Adwaita", "highcontrast"}), true},
        {"KDE scheme with spaces", themes({"Breeze High Contrast"}), true},
        {"ordinary themes", themes({"Adwaita", "hicolor", "fusion"}), false},
        {"portal off, GNOME on", hints(0u, true, {}), true},
        {"portal off, theme HighContrast", hints(0u, std::nullopt, {"HighContrast"}), true},
        {"all off", hints(0u, false, {"Yaru"}), false},
    };
    // The row name is streamed so a failing row identifies itself.
    for (const Case& c : cases)
        EXPECT_EQ(asksIncreasedContrast(c.hints), c.increased) << c.name;
}

// What the source says reaches the colours every page draws with.
TEST(DesktopContrast, PaletteRolesResolveToTheContrastTheDesktopAsks) {
    // ink2, hair and hair2 have contrast variants; bg, which has none, is checked separately in
    // the loop.
    struct Case {
        const char* name;
        ContrastHints hints;
        bool dark;
        QColor ink2;
        QColor hair;
        QColor hair2;
    };
    const QColor lightInk2(0x64, 0x5D, 0x4B), darkInk2(0xC5, 0xBB, 0xA5);
    const QColor contrastLightInk2(0x3A, 0x35, 0x2A), contrastDarkInk2(0xE5, 0xDD, 0xCC);
    // Translucent black on light and translucent white on dark; only the alpha differs between
    // normal and contrast, e.g. 0.12 becomes 0.45 for hair on light.
    const auto black = [](float alpha) { return QColor::fromRgbF(0, 0, 0, alpha); };
    const auto white = [](float alpha) { return QColor::fromRgbF(1, 1, 1, alpha); };
    const Case cases[] = {
        {"light, nothing said", {}, false, lightInk2, black(0.12f), black(0.07f)},
        {"dark, nothing said", {}, true, darkInk2, white(0.14f), white(0.08f)},
        {"light, portal higher", portal(1), false, contrastLightInk2, black(0.45f), black(0.30f)},
        {"dark, portal higher", portal(1), true, contrastDarkInk2, white(0.50f), white(0.34f)},
        {"dark, portal no preference", portal(0), true, darkInk2, white(0.14f), white(0.08f)},
        {"light, GNOME high contrast", gnome(true), false, contrastLightInk2, black(0.45f), black(0.30f)},
        {"dark, GNOME high contrast off", gnome(false), true, darkInk2, white(0.14f), white(0.08f)},
        {"light, HighContrast theme", themes({"HighContrast"}), false, contrastLightInk2, black(0.45f),
         black(0.30f)},
        {"dark, HighContrastInverse theme", themes({"HighContrastInverse"}), true, contrastDarkInk2,
         white(0.50f), white(0.34f)},
        {"light, ordinary theme", themes({"Adwaita"}), false, lightInk2, black(0.12f), black(0.07f)},
    };
    // Each row gets its own palette and its own DesktopContrast, both destroyed at the end of the
    // iteration, so no row inherits the previous row's contrast.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Darkness comes from the application palette and contrast from the reported hints; the
        // expected Appearance pairs the two.
        const ScopedAppPalette palette(c.dark ? darkAppPalette() : lightAppPalette());
        FollowedContrast followed;
        // Reporting is synchronous through the stored callback, so the shared appearance can be
        // read immediately without turning the event loop.
        followed.source->report(c.hints);
        EXPECT_EQ(ApplicationAppearance::shared().current(),
                  (Appearance{c.dark, asksIncreasedContrast(c.hints)}));
        // Every read goes through shared(), so these tokens show what any page would draw with
        // right now.
        EXPECT_EQ(DesignPalette::ink2().resolve().rgba(), c.ink2.rgba());
        EXPECT_EQ(DesignPalette::hair().resolve().rgba(), c.hair.rgba());
        EXPECT_EQ(DesignPalette::hair2().resolve().rgba(), c.hair2.rgba());
        // Tokens without contrast values stay as they are.
        EXPECT_EQ(DesignPalette::bg().resolve().rgb(),
                  (c.dark ? QColor(0x21, 0x1F, 0x1A) : QColor(0xF8, 0xF5, 0xEA)).rgb());
    }
    // Once nothing follows the desktop, contrast is normal again.
    EXPECT_FALSE(ApplicationAppearance::shared().current().increasedContrast);
}

// takePortalSetting puts one namespace/key/value into PortalSettings and returns whether it knows
// the pair. The value may arrive bare, or inside one or two QDBusVariant layers, as a Read reply
// gives it. A known key with the wrong type leaves its field empty instead of converting: signed
// 1, the text "1", and a number for high-contrast all give empty settings.
TEST(DesktopContrastSource, TakesThePortalSettingsItKnowsInTheirOwnTypes) {
    using Settings = DesktopContrastSource::PortalSettings;
    const auto settings = [](std::optional<std::uint32_t> contrast, std::optional<bool> highContrast,
                             std::optional<std::string> gtkTheme, std::optional<std::string> iconTheme) {
        Settings made;
        made.contrast = contrast;
        made.highContrast = highContrast;
        made.gtkTheme = std::move(gtkTheme);
        made.iconTheme = std::move(iconTheme);
        return made;
    };
    // The four fields are optional, so none fills the ones a row does not expect.
    const auto none = std::nullopt;
    // Wraps a value in one QDBusVariant layer; applying it twice reproduces the shape of a Read
    // reply.
    const auto wrapped = [](const QVariant& value) { return QVariant::fromValue(QDBusVariant(value)); };
    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    const QString a11y = QStringLiteral("org.gnome.desktop.a11y.interface");
    const QString interface = QStringLiteral("org.gnome.desktop.interface");
    struct Case {
        const char* name;
        QString nameSpace;
        QString key;
        QVariant value;
        bool known;
        Settings expected;
    };
    // The key is only recognised in its own namespace; the same contrast key under a foreign
    // namespace is unknown.
    const Case cases[] = {
        {"contrast", appearance, QStringLiteral("contrast"), QVariant(1u), true,
         settings(1u, none, none, none)},
        {"contrast in a variant", appearance, QStringLiteral("contrast"), wrapped(QVariant(1u)), true,
         settings(1u, none, none, none)},
        {"contrast as Read gives it", appearance, QStringLiteral("contrast"), wrapped(wrapped(QVariant(0u))),
         true, settings(0u, none, none, none)},
        {"contrast as a signed number",
         appearance,
         QStringLiteral("contrast"),
         wrapped(QVariant(1)),
         true,
         {}},
        {"contrast as text",
         appearance,
         QStringLiteral("contrast"),
         wrapped(QVariant(QStringLiteral("1"))),
         true,
         {}},
        {"high contrast", a11y, QStringLiteral("high-contrast"), wrapped(QVariant(true)), true,
         settings(none, true, none, none)},
        {"high contrast as a number", a11y, QStringLiteral("high-contrast"), wrapped(QVariant(1u)), true, {}},
        {"GTK theme", interface, QStringLiteral("gtk-theme"),
         wrapped(QVariant(QStringLiteral("HighContrast"))), true, settings(none, none, "HighContrast", none)},
        {"icon theme", interface, QStringLiteral("icon-theme"), wrapped(QVariant(QStringLiteral("Adwaita"))),
         true, settings(none, none, none, "Adwaita")},
        {"another key",
         interface,
         QStringLiteral("font-name"),
         wrapped(QVariant(QStringLiteral("Cantarell"))),
         false,
         {}},
        {"another namespace",
         QStringLiteral("org.kde.kdeglobals.General"),
         QStringLiteral("contrast"),
         wrapped(QVariant(1u)),
         false,
         {}},
    };
    // Each row starts from empty settings, so the expected value lists only the field that key
    // fills; an unknown pair returns false and leaves everything empty.
    for (const Case& c : cases) {
        Settings taken;
        EXPECT_EQ(DesktopContrastSource::takePortalSetting(taken, c.nameSpace, c.key, c.value), c.known)
            << c.name;
        EXPECT_EQ(taken, c.expected) << c.name;
    }
    // A value of the wrong type replaces an earlier one: the setting is absent now.
    Settings earlier = settings(1u, none, none, none);
    // A wrong type after a good value clears the field, so a stale contrast of 1 cannot survive a
    // malformed update.
    DesktopContrastSource::takePortalSetting(earlier, appearance, QStringLiteral("contrast"),
                                             wrapped(QVariant(true)));
    EXPECT_EQ(earlier, Settings{});
}

namespace {

// The desktop portal's settings on a private bus: Read answers from `values` (a missing key is
// the portal's NotFound error), `change` announces a new value.
class FakePortal final : public QDBusVirtualObject {
  public:
    // Connects under its own connection name so the destructor disconnects exactly this
    // connection. It registers the object before claiming the service name; registered() reports
    // whether the name was obtained.
    explicit FakePortal(const std::string& address)
        : m_bus(
              QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("fakePortal"))) {
        m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), this);
        m_registered = m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~FakePortal() override {
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fakePortal"));
    }
    bool registered() const { return m_registered; }

    // Keyed by (namespace, key); change and the tests write it, and handleMessage answers Read
    // from it.
    std::map<std::pair<QString, QString>, QVariant> values;
    // Read is answered on the bus's own thread.
    std::atomic<int> reads{0};

    // Stores the new value first so a later Read agrees with the signal. It then emits
    // SettingChanged with the value wrapped once, unlike Read's double wrapping.
    void change(const QString& nameSpace, const QString& key, const QVariant& value) {
        values[{nameSpace, key}] = value;
        auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                 QStringLiteral("org.freedesktop.portal.Settings"),
                                                 QStringLiteral("SettingChanged"));
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }
    // Returns false for anything but a two-argument Settings.Read, so other calls are not claimed.
    // Every claimed Read is counted, including those answered NotFound.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String("org.freedesktop.portal.Settings") ||
            message.member() != QLatin1String("Read") || message.arguments().size() != 2)
            return false;
        ++reads;
        const auto found =
            values.find({message.arguments()[0].toString(), message.arguments()[1].toString()});
        // A key the test did not store gets the portal's NotFound error rather than an empty
        // value.
        if (found == values.end()) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                     QStringLiteral("Requested setting not found")));
            return true;
        }
        // Read wraps the value in a second variant.
        connection.send(message.createReply(
            QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(found->second))))));
        return true;
    }

  private:
    QDBusConnection m_bus;
    bool m_registered = false;
};

} // namespace

// The real source against a portal of the test's own, never the desktop's.
TEST(DesktopContrastSource, ReadsThePortalAndFollowsItsChanges) {
    // The three stored values all say no, so once they arrive the hints ask for normal contrast.
    PrivateBus bus;
    FakePortal portal(bus.address());
    ASSERT_TRUE(portal.registered());
    portal.values[{QStringLiteral("org.freedesktop.appearance"), QStringLiteral("contrast")}] = QVariant(0u);
    portal.values[{QStringLiteral("org.gnome.desktop.a11y.interface"), QStringLiteral("high-contrast")}] =
        QVariant(false);
    portal.values[{QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("gtk-theme")}] =
        QVariant(QStringLiteral("Adwaita"));

    // The source is pointed at the private bus, so it never reaches the real session bus.
    DesktopContrastSource source(bus.address());
    std::vector<ContrastHints> reports;
    // start reports once, synchronously, with what Qt knows; bus answers come later, only while
    // the event loop turns.
    source.start([&reports](const ContrastHints& hints) { reports.push_back(hints); });
    // What Qt knows is told at once, before any answer of the bus.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports.front().portalContrast.has_value());

    // Waits for four Reads and for the latest report to carry all three stored values, because
    // answers arrive separately and a report may carry only some of them.
    spinUntil([&] {
        return portal.reads == 4 && reports.back().gnomeHighContrast.has_value() &&
               reports.back().portalContrast.has_value() && !reports.back().themeNames.empty() &&
               reports.back().themeNames.front() == "Adwaita";
    });
    ASSERT_EQ(portal.reads, 4);
    EXPECT_EQ(reports.back().portalContrast, 0u);
    EXPECT_EQ(reports.back().gnomeHighContrast, false);
    EXPECT_EQ(reports.back().themeNames.front(), "Adwaita");
    EXPECT_FALSE(asksIncreasedContrast(reports.back()));

    // The desktop switches to higher contrast: the signal brings it.
    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("contrast"), QVariant(1u));
    spinUntil([&] { return reports.back().portalContrast == 1u; });
    EXPECT_EQ(reports.back().portalContrast, 1u);
    EXPECT_TRUE(asksIncreasedContrast(reports.back()));
    // reads stays at 4, which shows the new value came from SettingChanged and not from asking
    // again.
    EXPECT_EQ(portal.reads, 4) << "a change is read from the signal, not asked again";
}

// Both an absent address and an unreachable one leave the portal fields empty. The single report
// still lists the style this program runs with, taken from QApplication::style().
TEST(DesktopContrastSource, WithoutALocalSessionBusSaysOnlyWhatQtKnows) {
    for (const std::optional<std::string>& address :
         {std::optional<std::string>{}, std::optional<std::string>{"tcp:host=192.0.2.1,port=1"}}) {
        DesktopContrastSource source(address);
        std::vector<ContrastHints> reports;
        source.start([&reports](const ContrastHints& hints) { reports.push_back(hints); });
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_FALSE(reports.front().portalContrast.has_value());
        EXPECT_FALSE(reports.front().gnomeHighContrast.has_value());
        // The style this program runs with is among the names.
        EXPECT_NE(std::find(reports.front().themeNames.begin(), reports.front().themeNames.end(),
                            QApplication::style()->name().toStdString()),
                  reports.front().themeNames.end());
    }
}
