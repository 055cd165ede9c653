#include "OculantModel/Settings/SettingsPage.h"
#include "OculantUI/Settings/SidebarIcons.h"
#include "SettingsWindowFixture.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QIcon>
#include <QImage>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace oculant;
using namespace oculant::test;

namespace {

// The names the sidebar asks a theme for, one per page.
std::vector<std::string> sidebarThemeNames() {
    std::vector<std::string> names;
    for (const SettingsPage page : allSettingsPages())
        names.emplace_back(themeIconName(page));
    return names;
}

// A theme folder under `base`: its index.theme, and a picture for each of `names`.
void writeIconTheme(const std::filesystem::path& base, const std::string& theme, const std::string& index,
                    const std::vector<std::string>& names, const std::string& directory = "24x24/apps") {
    if (!index.empty())
        writeFile(base / theme / "index.theme", index);
    for (const auto& name : names)
        writeFile(base / theme / directory / (name + ".png"), "picture");
}

std::string themeIndex(const std::string& inherits = {}) {
    return "[Icon Theme]\nName=Fixture\n" + (inherits.empty() ? std::string() : "Inherits=" + inherits + "\n") +
           "Directories=24x24/apps,scalable/actions\n\n[24x24/apps]\nSize=24\n";
}

// Icon themes in two search folders, as a user's and the system's: a complete one, one that
// lacks the battery and keyboard pictures, the hicolor fallback that has them (as other
// applications install theirs there), and themes inheriting, split or looping.
struct IconThemeFixture {
    TempDir dir;
    std::filesystem::path user = dir / "user-icons";
    std::filesystem::path system = dir / "system-icons";
    std::vector<std::string> names = sidebarThemeNames();

    IconThemeFixture() {
        std::vector<std::string> partial;
        for (const auto& name : names)
            if (name != "battery-good" && name != "input-keyboard")
                partial.push_back(name);
        writeIconTheme(system, "Complete", themeIndex(), names, "scalable/actions");
        writeIconTheme(system, "Partial", themeIndex("hicolor"), partial);
        writeIconTheme(system, "hicolor", themeIndex(), names);
        writeIconTheme(system, "Child", themeIndex("Complete"), {});
        writeIconTheme(system, "PartialChild", themeIndex("Partial,hicolor"), {});
        // Its index in the user's folder; half its pictures there, half in the system's.
        writeIconTheme(user, "Split", themeIndex(), std::vector<std::string>(names.begin(), names.begin() + 7));
        writeIconTheme(system, "Split", "", std::vector<std::string>(names.begin() + 7, names.end()));
        writeIconTheme(system, "Loop", themeIndex("LoopBack"), partial);
        writeIconTheme(system, "LoopBack", themeIndex("Loop"), {});
        writeIconTheme(system, "NoSection", "[Other]\nDirectories=24x24/apps\n", names);
        // Pictures in a folder its index does not list.
        writeIconTheme(system, "Unlisted", themeIndex(), names, "96x96/apps");
    }

    std::vector<std::filesystem::path> searchPaths() const { return {user, system}; }
};

} // namespace

TEST(SidebarIcons, UseAThemeOnlyWhenARealThemeHasEveryPicture) {
    const IconThemeFixture f;
    struct Case {
        const char* theme;
        bool themed;
    };
    const Case cases[] = {
        {"Complete", true},
        {"Child", true},          // every picture through the theme it inherits
        {"Split", true},          // one theme over two search folders
        {"Partial", false},       // hicolor has the two it lacks: no mixed set
        {"PartialChild", false},
        {"hicolor", false},       // the fallback is no set even when it has them all
        {"", false},              // no theme
        {"Missing", false},       // named, but nowhere to be found
        {"Loop", false},          // inheriting in a circle ends
        {"NoSection", false},     // an index without its section lists no folders
        {"Unlisted", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        const auto chosen = sidebarIconTheme(c.theme, f.searchPaths(), f.names);
        EXPECT_EQ(chosen.has_value(), c.themed);
        if (chosen) {
            EXPECT_EQ(*chosen, c.theme);
        }
    }
    EXPECT_FALSE(sidebarIconTheme("Complete", {}, f.names)) << "no search folder";
}

namespace {

// Qt's icon theme and search folders for one test, put back afterwards.
class ScopedIconTheme {
  public:
    ScopedIconTheme(const QString& theme, const QStringList& searchPaths)
        : m_theme(QIcon::themeName()), m_paths(QIcon::themeSearchPaths()) {
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(theme);
    }
    ~ScopedIconTheme() {
        QIcon::setThemeSearchPaths(m_paths);
        QIcon::setThemeName(m_theme);
    }
    ScopedIconTheme(const ScopedIconTheme&) = delete;
    ScopedIconTheme& operator=(const ScopedIconTheme&) = delete;

  private:
    QString m_theme;
    QStringList m_paths;
};

QImage sidebarPicture(const QIcon& icon) {
    return icon.pixmap(QSize(36, 36), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// The window's sidebar: the bundle's own pictures for every page when the theme would lend
// only some of them (or only hicolor has them); the theme's for every page when it has them all.
TEST(SidebarIcons, TheSidebarShowsOneSetOfPictures) {
    TempDir dir;
    const auto base = dir / "icons";
    // Other applications' full-colour pictures in hicolor, under the names of two pages.
    const auto foreign = [&](const std::string& theme) {
        QImage picture(24, 24, QImage::Format_ARGB32);
        picture.fill(QColor(30, 160, 60));
        std::filesystem::create_directories(base / theme / "24x24/apps");
        for (const char* name : {"battery-good", "input-keyboard"})
            picture.save(QString::fromStdString((base / theme / "24x24/apps" / (std::string(name) + ".png")).string()));
    };
    std::vector<std::string> names = sidebarThemeNames();
    std::vector<std::string> lined;
    for (const auto& name : names)
        if (name != "battery-good" && name != "input-keyboard")
            lined.push_back(name);
    writeIconTheme(base, "hicolor", themeIndex(), {});
    foreign("hicolor");
    writeIconTheme(base, "Partial", themeIndex("hicolor"), {});
    writeIconTheme(base, "Complete", themeIndex(), {});
    {
        QImage line(24, 24, QImage::Format_ARGB32);
        line.fill(QColor(0, 0, 0));
        std::filesystem::create_directories(base / "Partial/24x24/apps");
        std::filesystem::create_directories(base / "Complete/24x24/apps");
        for (const auto& name : lined)
            line.save(QString::fromStdString((base / "Partial/24x24/apps" / (name + ".png")).string()));
        for (const auto& name : names)
            line.save(QString::fromStdString((base / "Complete/24x24/apps" / (name + ".png")).string()));
    }

    struct Case {
        const char* theme;
        bool themed;
    };
    for (const Case c : {Case{"hicolor", false}, Case{"Partial", false}, Case{"Complete", true}}) {
        SCOPED_TRACE(c.theme);
        const ScopedIconTheme theme(QString::fromLatin1(c.theme), {QString::fromStdString(base.string())});
        SettingsWindowFixture w(onboarded, builtResourceBundle());
        for (const SettingsPage page : allSettingsPages()) {
            SCOPED_TRACE(std::string(title(page)));
            QString name = QString::fromUtf8(title(page).data(), static_cast<qsizetype>(title(page).size()));
            name.remove(QLatin1Char(' ')).remove(QLatin1Char('&'));
            auto* item = w.button(QStringLiteral("sidebarItem") + name);
            ASSERT_NE(item, nullptr);
            const QIcon icon = item->icon();
            ASSERT_FALSE(icon.isNull());
            if (c.themed) {
                EXPECT_EQ(icon.name().toStdString(), std::string(themeIconName(page)));
            } else {
                EXPECT_TRUE(icon.name().isEmpty()) << icon.name().toStdString();
                const auto file = builtResourceBundle() / "Settings" / (std::string(symbol(page)) + ".png");
                EXPECT_TRUE(sidebarPicture(icon) ==
                            QImage(QString::fromStdString(file.string()))
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied));
            }
        }
    }
}
